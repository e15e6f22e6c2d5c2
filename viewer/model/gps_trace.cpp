/*
 * Parses a recording's GPS sentences and acceleration records, and converts their raw values to
 * degrees, g and text. The CRkGPSTrace constructor splits the sentence at its commas and hands the
 * closed fields 0 to 8 to ReadField, which stores them by position. Coordinates stay in the
 * sentence's ddmm form until GpsLatitudeDegrees or GpsLongitudeDegrees converts them and applies
 * the hemisphere letter.
 */
#include "viewer/model/gps_trace.h"

#include <cmath>
#include <charconv>

#include "viewer/model/field_numbers.h"

namespace {

// The speed factors are single-precision constants; products are formed in double
// from the single-precision knots value.
constexpr float kKnotsToKmh = 1.852f;
constexpr float kKnotsToMph = 1.15f;

enum RmcField {
    kFieldTime = 0,
    kFieldLatitude = 2,
    kFieldNorthSouth = 3,
    kFieldLongitude = 4,
    kFieldEastWest = 5,
    kFieldKnots = 6,
    kFieldCourse = 7,
    kFieldDate = 8,
};

void ReadField(CRkGPSTrace* fix, int index, std::u16string_view field) {
    switch (index) {
    case kFieldTime:
        fix->date_time.hour = FieldDigitPair(field, 0);
        fix->date_time.minute = FieldDigitPair(field, 2);
        fix->date_time.second = FieldDigitPair(field, 4);
        break;
    case kFieldLatitude:
        fix->latitude = FieldToDouble(field);
        break;
    case kFieldNorthSouth:
        // An empty field keeps the member's default letter, so the coordinate then counts as
        // north; the E/W field likewise falls back to east.
        if (!field.empty())
            fix->north_south = field[0];
        break;
    case kFieldLongitude:
        fix->longitude = FieldToDouble(field);
        break;
    case kFieldEastWest:
        if (!field.empty())
            fix->east_west = field[0];
        break;
    case kFieldKnots:
        fix->speed_knots = DoubleToFloatClamped(FieldToDouble(field));
        fix->speed_kmh = DoubleToFloatClamped(double(fix->speed_knots) * double(kKnotsToKmh));
        fix->speed_mph = DoubleToFloatClamped(double(fix->speed_knots) * double(kKnotsToMph));
        break;
    case kFieldCourse:
        fix->course = DoubleToFloatClamped(FieldToDouble(field));
        break;
    case kFieldDate:
        fix->date_time.day = FieldDigitPair(field, 0);
        fix->date_time.month = FieldDigitPair(field, 2);
        fix->date_time.year = FieldDigitPair(field, 4);
        break;
    default:
        break;
    }
}

double DdmmToDegrees(double value) {
    const double whole_degrees = std::trunc(value / 100.0);
    return whole_degrees + (value - 100.0 * whole_degrees) / 60.0;
}

}  // namespace

CRkGPSTrace::CRkGPSTrace(uint32_t sample_time_ms, std::u16string_view sentence)
    : time_ms(sample_time_ms) {
    // Field index -1 is the sentence name before the first comma.
    int index = -1;
    size_t field_start = 0;
    for (size_t i = 0; i < sentence.size(); i++) {
        if (sentence[i] != u',')
            continue;
        // In "G$GPRMC,093015,A," the first comma closes the name at index -1 and is passed over,
        // the second closes field 0, "093015", and the third closes field 1, which ReadField
        // ignores.
        if (index >= 0) {
            std::u16string_view field = sentence.substr(field_start, i - field_start);
            if (field.size() > kMaxFieldChars)
                field = field.substr(0, kMaxFieldChars);
            ReadField(this, index, field);
        }
        index++;
        field_start = i + 1;
        if (index > kFieldDate)
            break;
    }
}

CRkGSensorInfo::CRkGSensorInfo(uint32_t sample_time_ms, const uint8_t* bytes, size_t size)
    : time_ms(sample_time_ms) {
    auto axis = [&](size_t i) -> int32_t {
        // The cast restores the sign: byte 0xFF becomes -1 and 0x80 becomes -128. A null pointer
        // gives 0 on each axis.
        return (bytes && i < size) ? static_cast<int8_t>(bytes[i]) : 0;
    };
    x = axis(1);
    y = axis(2);
    z = axis(3);
}

double GpsLatitudeDegrees(const CRkGPSTrace& fix) {
    const double degrees = DdmmToDegrees(fix.latitude);
    return fix.north_south == u'N' ? degrees : -degrees;
}

double GpsLongitudeDegrees(const CRkGPSTrace& fix) {
    const double degrees = DdmmToDegrees(fix.longitude);
    return fix.east_west == u'E' ? degrees : -degrees;
}

float GSensorToG(int32_t value) {
    return static_cast<float>(value * 9.8 / 500.0);
}

std::u16string FormatGSensorAxis(char16_t axis, int32_t value) {
    // to_chars rather than printf: the decimal point must not follow the user's locale.
    char text[64];
    // Even the extreme int32 values give only about 42 million, 13 characters with sign and three
    // decimals, so the buffer suffices and r.ec is not tested. Axis X with value 50 gives
    // "X=0.980G".
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, double(GSensorToG(value)),
                                                 std::chars_format::fixed, 3);
    std::u16string out;
    out.push_back(axis);
    out.push_back(u'=');
    for (const char* p = text; p < r.ptr; p++)
        out.push_back(static_cast<char16_t>(*p));
    out.push_back(u'G');
    return out;
}
