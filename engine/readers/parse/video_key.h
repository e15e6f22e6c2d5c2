// Whether a video sample is a key frame, told from its first bytes, for containers
// that do not mark key frames themselves (or mark them unreliably).
#pragma once

#include <cstddef>
#include <cstdint>

// 1 for a key frame, 2 for another, from a sample in start-code form (H.264 also with
// 4-byte lengths before its NAL units). H.264 ("H264", "AVC1", "X264"): the first slice
// of the sample decides, read past any delimiters,
// parameter sets and SEI before it (the whole sample is walked up to that slice); it
// is key when it is an IDR slice, or when an SEI before it holds a recovery point with
// recovery_frame_cnt 0. MPEG-4 Part 2 (the MPEG-4 FourCCs: the coding type of the first
// VOP) and MPEG-1/2 ("MPEG": the coding type of the first picture) look at the first
// 256 bytes only. 1 for other codecs and when the bytes do not tell.
uint32_t VideoGuessKey(uint32_t fourcc, const uint8_t* data, size_t n);
// As VideoGuessKey, but 0 when the bytes do not tell (no slice or picture header in
// them, or a codec it does not know).
uint32_t VideoTellKey(uint32_t fourcc, const uint8_t* data, size_t n);
