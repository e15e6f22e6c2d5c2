// Snapshot image writer: a bitmap image record (ImageDib), an output file abstraction
// (ImageFile over a C runtime stream) and the JPEG encoder over libjpeg.
#include "engine/output/video/snapshot_image.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include "engine/base/mem.h"
#include "platform/os/os_file.h"

namespace {

constexpr uint32_t kTypeNone = 0;
constexpr uint32_t kPixelsPerMetre96Dpi = 3780;
// Largest bitmap block accepted (the block size must fit 32 bits with room to spare).
constexpr uint64_t kMaxImageBytes = 1ull << 30;
constexpr size_t kDestBufferBytes = 4096;

// The output file: one operations table, implemented over a C runtime stream.
struct ImageFile {
    size_t (*write)(ImageFile* file, const void* buffer, size_t size, size_t count);
    bool (*flush)(ImageFile* file);
    int (*error)(ImageFile* file);
    FILE* stream;
    int system_error;  // errno of the first failed write or flush, 0 while none failed
};

void NoteSystemError(ImageFile* file) {
    if (file->system_error == 0)
        file->system_error = errno != 0 ? errno : EIO;
}

size_t StdioWrite(ImageFile* file, const void* buffer, size_t size, size_t count) {
    if (!file->stream)
        return 0;
    errno = 0;
    const size_t written = std::fwrite(buffer, size, count, file->stream);
    if (written != count)
        NoteSystemError(file);
    return written;
}

bool StdioFlush(ImageFile* file) {
    if (!file->stream)
        return false;
    errno = 0;
    if (std::fflush(file->stream) == 0)
        return true;
    NoteSystemError(file);
    return false;
}

int StdioError(ImageFile* file) {
    return file->stream ? std::ferror(file->stream) : -1;
}

// The picture as a device-independent bitmap: header words, palette and pixel rows
// (bottom-up) in one block.
struct ImageDib {
    uint8_t* block;
    uint32_t width;
    uint32_t height;
    uint32_t bit_count;          // 1, 4, 8 or 24
    uint32_t colours_used;       // palette entries; 0 for 24 bits
    uint32_t row_width;          // bytes per stored row
    uint32_t image_size;
    uint32_t x_ppm;
    uint32_t y_ppm;
    uint8_t* palette;            // 4 bytes per entry: B, G, R, 0
    uint8_t* pixels;
    uint32_t type;               // kTypeNone; 2 would mark a JPEG image
    char last_error[256];
    uint8_t quality;
    int32_t x_dpi;
    int32_t y_dpi;
    uint32_t options;            // option bits of the JPEG encoder: all 0 for snapshots
};

void SetError(ImageDib* dib, const char* text) {
    std::snprintf(dib->last_error, sizeof dib->last_error, "%s", text);
}

void DibStartup(ImageDib* dib, uint32_t type) {
    *dib = ImageDib{};
    dib->type = type;
    dib->quality = 90;
    dib->x_dpi = 96;
    dib->y_dpi = 96;
}

void DibDestroy(ImageDib* dib) {
    MemFree(dib->block);
    dib->block = nullptr;
    dib->pixels = nullptr;
    dib->palette = nullptr;
}

bool DibCreate(ImageDib* dib, uint32_t width, uint32_t height, uint32_t bit_count, uint32_t type) {
    DibDestroy(dib);
    if (width == 0 || height == 0) {
        SetError(dib, "ImageDib::Create : width and height must be greater than zero");
        return false;
    }
    bit_count = bit_count <= 1 ? 1 : bit_count <= 4 ? 4 : bit_count <= 8 ? 8 : 24;
    const uint32_t colours = bit_count == 24 ? 0 : 1u << bit_count;
    const uint64_t row_width = (static_cast<uint64_t>(width) * bit_count + 31) / 32 * 4;
    const uint64_t image_size = row_width * height;
    if (image_size > kMaxImageBytes) {
        SetError(dib, "ImageDib::Create can't allocate memory");
        return false;
    }
    dib->block = static_cast<uint8_t*>(MemAlloc(40 + 4 * colours + image_size, "ImageDib", __LINE__));
    if (!dib->block) {
        SetError(dib, "ImageDib::Create can't allocate memory");
        return false;
    }
    dib->width = width;
    dib->height = height;
    dib->bit_count = bit_count;
    dib->colours_used = colours;
    dib->row_width = static_cast<uint32_t>(row_width);
    dib->image_size = static_cast<uint32_t>(image_size);
    dib->x_ppm = dib->y_ppm = kPixelsPerMetre96Dpi;
    dib->type = type;
    dib->palette = dib->block + 40;
    dib->pixels = dib->palette + 4 * colours;
    return true;
}

bool DibCreateFromArray(ImageDib* dib, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bpp,
                        uint32_t bytes_per_row, bool flip) {
    if (!pixels || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
        return false;
    if (!DibCreate(dib, width, height, bpp, kTypeNone))
        return false;
    if (dib->colours_used) {
        const uint32_t step = 255 / (dib->colours_used - 1);
        for (uint32_t i = 0; i < dib->colours_used; i++) {
            uint8_t* entry = dib->palette + 4 * i;
            entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i * step);
        }
    }
    for (uint32_t y = 0; y < height; y++) {
        const uint32_t stored = flip ? height - 1 - y : y;
        uint8_t* dst = dib->pixels + static_cast<size_t>(stored) * dib->row_width;
        const uint8_t* src = pixels + static_cast<size_t>(y) * bytes_per_row;
        if (bpp == 32) {
            for (uint32_t x = 0; x < width; x++)
                std::memcpy(dst + 3 * static_cast<size_t>(x), src + 4 * static_cast<size_t>(x), 3);
        } else {
            std::memcpy(dst, src, dib->row_width < bytes_per_row ? dib->row_width : bytes_per_row);
        }
    }
    return true;
}

bool IsGreyscale(const ImageDib* dib) {
    if (dib->colours_used != 256)
        return false;
    for (uint32_t i = 0; i < 256; i++) {
        const uint8_t* entry = dib->palette + 4 * i;
        if (entry[0] != i || entry[1] != i || entry[2] != i)
            return false;
    }
    return true;
}

// libjpeg destination over an ImageFile, written in 4,096-byte pieces.
struct JpegFileDest {
    jpeg_destination_mgr pub;
    ImageFile* file;
    JOCTET* buffer;
};

void DestInit(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<JpegFileDest*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kDestBufferBytes;
}

boolean DestEmpty(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<JpegFileDest*>(cinfo->dest);
    if (dest->file->write(dest->file, dest->buffer, 1, kDestBufferBytes) != kDestBufferBytes)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kDestBufferBytes;
    return TRUE;
}

void DestTerm(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<JpegFileDest*>(cinfo->dest);
    const size_t count = kDestBufferBytes - dest->pub.free_in_buffer;
    if (count > 0 && dest->file->write(dest->file, dest->buffer, 1, count) != count)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    if (!dest->file->flush(dest->file) || dest->file->error(dest->file) != 0)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    err->pub.format_message(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// The compression itself. Only trivially destructible objects live in this frame, so
// the error exit may jump back into it.
bool JpegEncode(ImageDib* dib, ImageFile* file) {
    if (!file) {
        SetError(dib, "null file handler");
        return false;
    }
    if (!dib->block) {
        SetError(dib, "null image!!!");
        return false;
    }
    const bool grey = IsGreyscale(dib);
    if (dib->colours_used && !grey) {
        SetError(dib, "JPEG can save only RGB or GreyScale images");
        return false;
    }
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    JpegFileDest dest{};
    dest.file = file;
    dest.buffer = static_cast<JOCTET*>(MemAlloc(kDestBufferBytes, "JpegFileDest", __LINE__));
    if (!dest.buffer) {
        SetError(dib, "out of memory");
        return false;
    }
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    if (setjmp(err.jump)) {
        SetError(dib, err.message);
        jpeg_destroy_compress(&cinfo);
        MemFree(dest.buffer);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = DestInit;
    dest.pub.empty_output_buffer = DestEmpty;
    dest.pub.term_destination = DestTerm;
    cinfo.dest = &dest.pub;
    cinfo.image_width = dib->width;
    cinfo.image_height = dib->height;
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (dib->options & 0x08)
        cinfo.optimize_coding = TRUE;
    if (dib->options & 0x04)
        jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&cinfo, dib->quality, (dib->options & 0x01) ? TRUE : FALSE);
    if (dib->options & 0x10)
        jpeg_simple_progression(&cinfo);
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(dib->x_dpi);
    cinfo.Y_density = static_cast<UINT16>(dib->y_dpi);
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPARRAY row = cinfo.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                             dib->row_width + 8, 1);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t stored = dib->height - 1 - cinfo.next_scanline;
        std::memcpy(row[0], dib->pixels + static_cast<size_t>(stored) * dib->row_width, dib->row_width);
        if (dib->colours_used == 0) {
            for (uint32_t x = 0; x + 2 < dib->row_width; x += 3) {
                const JSAMPLE b = row[0][x];
                row[0][x] = row[0][x + 2];
                row[0][x + 2] = b;
            }
        }
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    MemFree(dest.buffer);
    return true;
}

}  // namespace

SdkStatus SaveFrameAsImage(const char16_t* path, const uint8_t* pixels, uint32_t width, uint32_t height,
                           uint32_t bits_per_pixel, uint32_t bytes_per_row, int flip, int* system_error) {
    int ignored = 0;
    int& why = system_error ? *system_error : ignored;
    why = 0;
    if (!path)
        return kSdkErrBadArgument;
    ImageDib dib;
    DibStartup(&dib, kTypeNone);
    // A picture that cannot be encoded is refused before the file is created.
    if (!DibCreateFromArray(&dib, pixels, width, height, bits_per_pixel, bytes_per_row, flip != 0) ||
        (dib.colours_used && !IsGreyscale(&dib))) {
        DibDestroy(&dib);
        return kSdkErrBadArgument;
    }
    const std::string name = os::Utf16ToUtf8(path);
    // A picture the user chose to replace stays whole until the new one is complete:
    // the new one is written to a temporary file beside it, which then takes its name,
    // so a full or failing device loses neither. A device or pipe is written in place.
    struct stat target{};
    const bool in_place = ::stat(name.c_str(), &target) == 0 && !S_ISREG(target.st_mode);
    std::string written = name;
    FILE* stream = nullptr;
    if (in_place) {
        stream = std::fopen(name.c_str(), "wb");
    } else {
        const int fd = os::FileCreateTempBeside(name, &written);
        stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && !stream) {
            const int saved = errno;
            ::close(fd);
            std::remove(written.c_str());
            errno = saved;
        }
    }
    if (!stream) {
        why = errno;
        DibDestroy(&dib);
        return kSdkErrFileCreate;
    }
    ImageFile file{StdioWrite, StdioFlush, StdioError, stream, 0};
    bool ok = JpegEncode(&dib, &file);
    DibDestroy(&dib);
    errno = 0;
    if (std::fclose(stream) != 0 && ok) {
        NoteSystemError(&file);
        ok = false;
    }
    if (ok && !in_place && std::rename(written.c_str(), name.c_str()) != 0) {
        file.system_error = errno;
        ok = false;
    }
    if (!ok) {
        why = file.system_error != 0 ? file.system_error : EIO;
        if (!in_place)
            std::remove(written.c_str());
        return kSdkErrWriteFailed;
    }
    return kSdkOk;
}
