// Deblocking filter threshold tables (ITU-T H.264 Tables 8-16 and 8-17).
#pragma once

#include <cstdint>

extern const uint8_t kH264Alpha[52];
extern const uint8_t kH264Beta[52];
extern const uint8_t kH264Tc0[52][4];
