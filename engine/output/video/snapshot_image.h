// The snapshot image writer: turns a picture held in memory into a JPEG file.
//
// The picture is first copied into a device-independent bitmap (rows stored bottom-up,
// each padded to a multiple of 4 bytes, a grey palette for 1, 4 and 8 bits) and then
// compressed by libjpeg: JFIF with density 96 x 96 dots per inch, quality 90, the
// library's defaults otherwise (YCbCr, standard Huffman tables, baseline). 8-bit
// pictures become one-component greyscale JPEGs; 24- and 32-bit pictures (bytes B, G,
// R[, unused]) three-component ones; 1- and 4-bit pictures are refused.
//
// Every object lives for one call; the caller's pixels are only read. A failure leaves
// no file behind.
#pragma once

#include <cstdint>

#include "engine/base/sdk_status.h"

// Writes the picture whose first row starts at pixels (rows bytes_per_row apart) to
// path. With flip set the first source row is the top of the image. 0 on success;
// 0x80000000 for a picture that cannot be written (no pixels, a size of 0 or beyond the
// limit, a bit count other than 8, 24 or 32), 0x80000011 when the file cannot be
// created, 0x80000013 when writing fails. *system_error (when given) is the system's
// error number of the failed create or write (ENOSPC, EACCES ...), else 0.
SdkStatus SaveFrameAsImage(const char16_t* path, const uint8_t* pixels, uint32_t width, uint32_t height,
                           uint32_t bits_per_pixel, uint32_t bytes_per_row, int flip,
                           int* system_error = nullptr);
