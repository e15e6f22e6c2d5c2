// A calendar date and time in the layout of the Windows SYSTEMTIME record: eight 16-bit
// fields in this order. The viewer's records (GPS fixes, recording file times, the
// camera's clock file) and the list control share it.
#pragma once

#include <cstdint>

struct RkSystemTime {
    uint16_t year = 0;
    uint16_t month = 0;        // 1-12
    uint16_t day_of_week = 0;  // 0 Sunday … 6 Saturday
    uint16_t day = 0;          // 1-31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};
