// The reader assembles a big-endian window of the bytes at the current position and
// cuts the requested field from it. Window bytes outside the buffer load as zero, so
// the four-byte look-ahead of the classic form never reads past the buffer.
#include "engine/base/bit_reader.h"

#include "engine/base/mem.h"

namespace {

constexpr size_t kMaxLength = 0x1FFFFFFF;  // total_bits is a 32-bit count

uint8_t LoadByte(const BitReader* reader, uintptr_t address) {
    const auto first = reinterpret_cast<uintptr_t>(reader->start);
    const auto last = reinterpret_cast<uintptr_t>(reader->end);
    return (address >= first && address < last) ? *reinterpret_cast<const uint8_t*>(address) : 0;
}

// The 40 bits starting at the current byte, big-endian, in the low bits of the result.
uint64_t LoadWindow(const BitReader* reader) {
    const auto at = reinterpret_cast<uintptr_t>(reader->current);
    uint64_t window = 0;
    for (uintptr_t i = 0; i < 5; i++)
        window = window << 8 | LoadByte(reader, at + i);
    return window;
}

}  // namespace

BitReader* BitReaderCreate(const uint8_t* buffer, size_t length) {
    if (length > kMaxLength || (!buffer && length))
        return nullptr;
    auto* reader = static_cast<BitReader*>(MemAlloc(sizeof(BitReader), "BitReader", __LINE__));
    if (!reader)
        return nullptr;
    reader->current = buffer;
    reader->start = buffer;
    reader->end = buffer + length;
    reader->total_bits = static_cast<uint32_t>(length * 8);
    return reader;
}

void BitReaderSkip(BitReader* reader, int32_t n) {
    const int64_t bits = static_cast<int64_t>(reader->bit_offset) + n;
    const int64_t bytes = bits >> 3;  // arithmetic: rounds towards minus infinity
    // Integer arithmetic: the position may pass the buffer's ends without forming an
    // out-of-range pointer value through pointer arithmetic.
    reader->current = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(reader->current) +
                                                       static_cast<uintptr_t>(bytes));
    reader->bit_offset = static_cast<uint32_t>(bits & 7);
    reader->bits_read += static_cast<uint32_t>(n);
}

uint32_t BitReaderRead(BitReader* reader, uint32_t n) {
    if (n == 0)
        return 0;
    if (n > 32)
        n = 32;
    const uint64_t window = LoadWindow(reader);
    const uint32_t shift = 40 - reader->bit_offset - n;
    const auto value = static_cast<uint32_t>((window >> shift) & ((uint64_t{1} << n) - 1));
    BitReaderSkip(reader, static_cast<int32_t>(n));
    return value;
}

uint32_t BitReaderRead1(BitReader* reader) {
    const uint32_t bit = (LoadByte(reader, reinterpret_cast<uintptr_t>(reader->current)) >> (7 - reader->bit_offset)) & 1u;
    BitReaderSkip(reader, 1);
    return bit;
}

uint32_t BitReaderAlign(BitReader* reader) {
    if (reader->bit_offset == 0)
        return 0;
    const uint32_t skipped = 8 - reader->bit_offset;
    BitReaderSkip(reader, static_cast<int32_t>(skipped));
    return skipped;
}

namespace {

// Leading zero bits longer than this cannot be a valid ue(v) of a 32-bit value; the
// cap also ends the count on a run of zeros past the end of the input.
constexpr uint32_t kMaxLeadingZeros = 31;

}  // namespace

uint32_t ReadExpGolomb(BitReader* reader) {
    uint32_t zeros = 0;
    while (BitReaderRead1(reader) == 0 && zeros < kMaxLeadingZeros)
        zeros++;
    return ((1u << zeros) - 1) + BitReaderRead(reader, zeros);
}
