// The two kinds of record that a recording's data track carries, parsed into plain
// records:
//
// - a GPS sentence: the letter G followed by an NMEA 0183 RMC sentence,
//   "G$GPRMC,hhmmss,A,ddmm.mmmm,N,dddmm.mmmm,E,knots,course,ddmmyy,…", 8-bit text;
// - an acceleration record: the byte 'M', then the X, Y and Z accelerations as signed
//   bytes (500 units are one g, 9.8 m/s²), then three bytes the viewer does not read.
//
// Texts are UTF-16. The records are plain values: copy them freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "viewer/model/rk_system_time.h"

// One GPS fix. The caller decides whether a sentence is worth keeping (status "A");
// the constructor reads whatever fields the text has.
struct CRkGPSTrace {
    // Reads the comma-separated fields of sentence: field 0 the UTC time hhmmss, 2 the
    // latitude, 3 N/S, 4 the longitude, 5 E/W, 6 the speed in knots, 7 the course,
    // 8 the date ddmmyy. Only fields closed by a comma are read (text after the last
    // comma is not); a field longer than kMaxFieldChars is cut to that length. A
    // numeric field reads as the number its leading characters form, else 0.
    CRkGPSTrace(uint32_t sample_time_ms, std::u16string_view sentence);

    static constexpr size_t kMaxFieldChars = 259;

    uint32_t time_ms = 0;     // the sample's time in the recording
    RkSystemTime date_time;   // year as read (0-99), month, day, hour, minute, second
    double latitude = 0.0;    // ddmm.mmmm as read
    double longitude = 0.0;   // dddmm.mmmm as read
    float speed_kmh = 0.0f;   // knots × 1.852
    float speed_knots = 0.0f;
    float speed_mph = 0.0f;   // knots × 1.15
    float course = 0.0f;      // degrees as read
    char16_t north_south = u'N';  // first character of the N/S field
    char16_t east_west = u'E';    // first character of the E/W field
};

// One acceleration sample.
struct CRkGSensorInfo {
    // bytes[1..3] are X, Y, Z as signed bytes; bytes beyond size read as 0.
    CRkGSensorInfo(uint32_t sample_time_ms, const uint8_t* bytes, size_t size);

    uint32_t time_ms = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

// The fix's latitude and longitude in decimal degrees: ddmm.mmmm becomes
// dd + mm.mmmm / 60, negative for south and west (any letter other than N or E).
double GpsLatitudeDegrees(const CRkGPSTrace& fix);
double GpsLongitudeDegrees(const CRkGPSTrace& fix);

// Raw sensor units as g: value × 9.8 / 500, computed in double, kept as float.
float GSensorToG(int32_t value);

// The time strip's text for one axis: "X=%1.3fG" with the axis letter.
std::u16string FormatGSensorAxis(char16_t axis, int32_t value);
