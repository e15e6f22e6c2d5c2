// Standard tables of the H.264 CAVLC residual syntax and scaling (ITU-T H.264
// clauses 8.5 and 9.2). Codes are bit strings, most significant bit first; "" marks a
// combination that does not occur.
#pragma once

#include <cstdint>

extern const char* const kH264CoeffTokenCodes[3][17][4];
extern const char* const kH264ChromaDcCoeffTokenCodes[5][4];
extern const char* const kH264TotalZerosCodes[15][16];
extern const char* const kH264ChromaDcTotalZerosCodes[3][4];
extern const char* const kH264RunBeforeCodes[7][15];
extern const uint8_t kH264ZigZag4x4[16];
extern const uint8_t kH264CbpMap[48][2];
extern const uint8_t kH264LevelScale[6][3];
extern const uint8_t kH264ScaleClass[16];
extern const uint8_t kH264ChromaQp[52];
