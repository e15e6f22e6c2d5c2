// Start-code searches, hexadecimal text and the Windows format chunks (WAVEFORMATEX,
// BITMAPINFOHEADER) shared by several readers.
#include <algorithm>

#include "engine/io/byte_stream.h"
#include "engine/base/mem.h"
#include "engine/readers/parse/codec_config.h"

// Searches byte buffers for start codes, decodes hexadecimal text and fills track records from
// format chunks read off a stream. Both searches step one byte at a time and hand their position
// back through the caller's pointer and length, whether or not they match. The chunk readers
// depend on field order, because each read moves the shared cursor, and they count consumed bytes
// to skip what is left of the chunk. The last two functions size and release the encryption
// record's data blocks.
int FindStartCode(const uint8_t** bytes, size_t* length, uint32_t* code) {
    const uint8_t* p = *bytes;
    size_t left = *length;
    while (left >= 5) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
            *bytes = p;
            *length = left;
            *code = 0x100u | p[3];
            return 1;
        }
        p++;
        left--;
    }
    *bytes = p;
    *length = left;
    // After a miss the caller is left on the last 4 bytes: 10 bytes without a match advance the
    // pointer by 6. An input already shorter than 5 does not move.
    return 0;
}

int FindCode32(const uint8_t** bytes, size_t* length, uint32_t code) {
    const uint8_t* p = *bytes;
    size_t left = *length;
    while (left >= 5) {
        const uint32_t word = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3];
        if (word == code) {
            *bytes = p;
            *length = left;
            return 1;
        }
        p++;
        left--;
    }
    *bytes = p;
    *length = left;
    return 0;
}

size_t HexToBytes(char* text, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; i++)
        if (text[i] >= 'A' && text[i] <= 'Z')
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
    // Only lower-case letters are recognised here, so the loop above has to run first.
    auto nibble = [](char c) { return c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - '0'; };
    size_t n = 0;
    // Writing the test as i + 1 < count keeps a count of 0 from wrapping, as count - 1 would.
    for (size_t i = 0; i + 1 < count; i += 2)
        out[n++] = static_cast<uint8_t>(nibble(text[i]) << 4 | (nibble(text[i + 1]) & 0xF));
    return n;
}

void ReadWaveFormatEx(ByteStream* stream, uint32_t cursor, uint32_t chunk_size, AudioTrackInfo* track) {
    track->codec_id = StreamReadU16LE(stream, cursor);
    track->channels = StreamReadU16LE(stream, cursor);
    track->sample_rate = StreamReadU32LE(stream, cursor);
    // The chunk stores bytes per second: 16000 becomes 128000 bits per second.
    track->bit_rate = StreamReadU32LE(stream, cursor) * 8;
    track->block_align = StreamReadU16LE(stream, cursor);
    track->bits_per_sample = StreamReadU16LE(stream, cursor);
    uint32_t used = 16;
    if (chunk_size > 16 && chunk_size >= 18) {
        const uint32_t extra = StreamReadU16LE(stream, cursor);
        used = 18;
        // A size larger than the rest of the chunk is not trusted: the configuration stays unset
        // and the final skip passes over those bytes.
        if (extra != 0 && extra <= chunk_size - 18) {
            const uint32_t keep = std::min<uint32_t>(extra, kCodecConfigBytes);
            const int64_t got = StreamRead(stream, cursor, track->config, keep);
            track->config_length = got > 0 ? static_cast<uint32_t>(got) : 0;
            // Only the kept bytes count as used. With a chunk of 1018 and 1000 extra bytes, 512
            // are kept, used is 530 and 488 are skipped.
            used += keep;
        }
    }
    if (chunk_size > used)
        StreamSkip(stream, cursor, chunk_size - used);
}

void ReadBitmapInfoHeader(ByteStream* stream, uint32_t cursor, uint32_t chunk_size, VideoTrackInfo* track) {
    StreamReadU32LE(stream, cursor);  // biSize
    track->width = StreamReadU32LE(stream, cursor);
    track->height = StreamReadU32LE(stream, cursor);
    StreamReadU16LE(stream, cursor);  // biPlanes
    track->bits_per_pixel = StreamReadU16LE(stream, cursor);
    track->fourcc = StreamReadU32LE(stream, cursor);
    StreamSkip(stream, cursor, 20);
    if (chunk_size <= 40)
        return;
    const uint32_t extra = chunk_size - 40;
    if (track->fourcc == FourccFromText("XVID")) {
        StreamSkip(stream, cursor, extra);
        return;
    }
    const uint32_t keep = std::min<uint32_t>(extra, kCodecConfigBytes);
    const int64_t got = StreamRead(stream, cursor, track->config, keep);
    track->config_length = got > 0 ? static_cast<uint32_t>(got) : 0;
    if (extra > keep)
        StreamSkip(stream, cursor, extra - keep);
}

uint32_t AsfEncryptionInfoSize(const AsfEncryptionInfo* info) {
    uint32_t size = 20;
    for (const auto& part : info->parts)
        size += part.length;
    return size;
}

void AsfEncryptionInfoFree(AsfEncryptionInfo* info) {
    if (!info)
        return;
    // Clearing each pointer and length leaves no stale pointers in the record, whose computed size
    // is then 20.
    for (auto& part : info->parts) {
        MemFree(part.data);
        part.data = nullptr;
        part.length = 0;
    }
}
