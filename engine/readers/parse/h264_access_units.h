// Where an H.264 access unit begins in an Annex B byte stream, told from the NAL unit
// header byte and the byte after it (ISO/IEC 14496-10 clause 7.4.1.2.3), for the readers
// that cut access units out of PES payloads (transport and program streams). A NAL unit
// that begins one ends the access unit before it once that one holds a slice.
#pragma once

#include <cstdint>

// Coded slices and slice data partitions: NAL unit types 1 to 5.
inline bool H264NalIsSlice(uint32_t type) {
    return type >= 1 && type <= 5;
}

// NAL unit types that begin an access unit when they follow a slice: SEI, SPS, PPS,
// access unit delimiter and the types reserved for it (14 to 18).
inline bool H264NalOpensAccessUnit(uint32_t type) {
    return (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
}

// first_mb_in_slice is 0 when the ue(v) after the NAL header is the single bit 1.
inline bool H264FirstSliceOfPicture(uint8_t after_header) {
    return (after_header & 0x80) != 0;
}

// Whether the NAL unit whose header byte and following byte these are is the first
// slice of a picture (types 1 and 5), which every picture has.
inline bool H264NalIsFirstSlice(uint8_t header, uint8_t after_header) {
    const uint32_t type = header & 0x1Fu;
    return (type == 1 || type == 5) && H264FirstSliceOfPicture(after_header);
}

// Whether the NAL unit whose header byte and following byte these are begins an access
// unit: one of the types above, or the first slice of a picture.
inline bool H264NalBeginsAccessUnit(uint8_t header, uint8_t after_header) {
    return H264NalOpensAccessUnit(header & 0x1Fu) || H264NalIsFirstSlice(header, after_header);
}
