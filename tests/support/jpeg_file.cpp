#include "tests/support/jpeg_file.h"

#include <jpeglib.h>

#include <cstdio>

namespace rrtest {

bool DecodeJpeg(const std::string& path, std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height,
                int* components, JpegDensity* density) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    if (density)
        *density = JpegDensity{cinfo.density_unit, cinfo.X_density, cinfo.Y_density};
    jpeg_start_decompress(&cinfo);
    *width = cinfo.output_width;
    *height = cinfo.output_height;
    *components = cinfo.output_components;
    pixels->resize(static_cast<size_t>(*width) * *height * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels->data() + static_cast<size_t>(cinfo.output_scanline) * *width * cinfo.output_components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return true;
}

}  // namespace rrtest
