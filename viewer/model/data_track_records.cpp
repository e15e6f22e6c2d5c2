/*
 * Sorts raw data-track samples into GPS and acceleration records, then answers lookups by play
 * position. Each list carries a flag saying whether its times have never gone back; while that
 * holds, lookups use a binary search, otherwise a linear scan. The flags are updated before a
 * record is appended and return to true only when everything is cleared. Records stay in arrival
 * order and are never sorted.
 */
#include "viewer/model/data_track_records.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/base/char_convert.h"
#include "viewer/model/field_numbers.h"

namespace {

constexpr std::u16string_view kGpsSentenceName = u"G$GPRMC";
constexpr std::u16string_view kValidFix = u"A";

// The first count non-empty comma-separated fields of text; returns how many there are.
size_t FirstTokens(std::u16string_view text, std::u16string_view* tokens, size_t count) {
    // Empty fields are skipped and do not count, so ",,a,,b" yields "a" and "b". A sentence with a
    // blank field before its status therefore has its later fields moved forward.
    size_t found = 0;
    size_t pos = 0;
    while (found < count && pos < text.size()) {
        size_t end = text.find(u',', pos);
        if (end == std::u16string_view::npos)
            end = text.size();
        if (end > pos)
            tokens[found++] = text.substr(pos, end - pos);
        pos = end + 1;
    }
    return found;
}

}  // namespace

RkSampleKind CRkDataTrackRecords::AddSample(uint32_t time_ms, const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0)
        return RkSampleKind::kDropped;
    size_t length = 0;
    // The size test comes before the byte is read, so a sample without a terminating zero is not
    // overrun.
    while (length < size && length < kMaxTextChars && bytes[length] != 0)
        length++;
    char ansi[kMaxTextChars + 1];
    for (size_t i = 0; i < length; i++)
        ansi[i] = static_cast<char>(bytes[i]);
    ansi[length] = 0;
    char16_t wide[kMaxTextChars + 1];
    AnsiToWide(ansi, length, wide, kMaxTextChars + 1);
    // Relies on the code page giving one wide character per byte, so the byte length is also the
    // text length.
    const std::u16string_view text(wide, length);

    std::u16string_view tokens[3];
    const size_t token_count = FirstTokens(text, tokens, 3);
    if (token_count == 0)
        return RkSampleKind::kDropped;
    if (tokens[0] == kGpsSentenceName) {
        // "G$GPRMC,123519,A" passes, while "G$GPRMC,,A" has only two non-empty fields and is
        // dropped.
        if (token_count < 3 || tokens[2] != kValidFix)
            return RkSampleKind::kDropped;
        // Compared with the last record before the new one is added. Equal times keep the order,
        // and one step back turns the flag off until Clear.
        gps_in_order_ = gps_in_order_ && (gps_times_.empty() || gps_times_.back() <= time_ms);
        gps_.emplace_back(time_ms, text);
        // Must grow together with gps_: an index found in the times is used directly on the
        // records.
        gps_times_.push_back(time_ms);
        return RkSampleKind::kGps;
    }
    // Indexing is valid because at least one token was found, so text is not empty.
    if (text[0] == u'M') {
        gsensor_in_order_ = gsensor_in_order_ && (gsensor_.empty() || gsensor_.back().time_ms <= time_ms);
        // Gets the full sample rather than the cut text, since raw acceleration bytes may contain
        // zeros.
        gsensor_.emplace_back(time_ms, bytes, size);
        return RkSampleKind::kGSensor;
    }
    return RkSampleKind::kDropped;
}

void CRkDataTrackRecords::Clear() {
    gps_.clear();
    gps_times_.clear();
    gsensor_.clear();
    gps_in_order_ = true;
    gsensor_in_order_ = true;
}

size_t CRkDataTrackRecords::FindGpsIndex(uint32_t position_ms) const {
    if (gps_in_order_) {
        // upper_bound finds the first later record, and the one before it is the answer. For times
        // 1000, 2000, 2000, 3000 and position 2500 it stops at index 3 and gives 2; position 500
        // stops at the start and gives 0.
        const auto after = std::upper_bound(gps_times_.begin(), gps_times_.end(), position_ms);
        return after == gps_times_.begin() ? 0 : static_cast<size_t>(after - gps_times_.begin()) - 1;
    }
    size_t index = 0;
    // Out of order, the last match in arrival order wins, not the closest time: for 1000, 2400,
    // 2000 and position 2500 the result is index 2.
    for (size_t k = 0; k < gps_times_.size(); k++) {
        if (gps_times_[k] <= position_ms)
            index = k;
    }
    return index;
}

bool CRkDataTrackRecords::FollowPosition(uint32_t position_ms, RkPositionFix* fix) const {
    if (gps_.empty() || !fix)
        return false;
    // The empty check above meets FindGpsIndex's need for at least one record. A position before
    // the first fix still selects record 0, and near then says whether it may be shown.
    const size_t index = FindGpsIndex(position_ms);
    const CRkGPSTrace& gps = gps_[index];
    fix->index = index;
    fix->near = RecordNearPosition(gps.time_ms, position_ms);
    fix->latitude_deg = GpsLatitudeDegrees(gps);
    fix->longitude_deg = GpsLongitudeDegrees(gps);
    fix->speed_kmh = TruncateToInt32(gps.speed_kmh);
    fix->speed_knots = TruncateToInt32(gps.speed_knots);
    fix->speed_mph = TruncateToInt32(gps.speed_mph);
    fix->heading = TruncateToInt32(gps.course);
    return true;
}

const CRkGSensorInfo* CRkDataTrackRecords::FindGSensorAtOrAfter(uint32_t position_ms) const {
    if (gsensor_in_order_) {
        // lower_bound also accepts an equal time: for records at 100, 200, 300 position 200 gives
        // the second, and 301 gives null.
        const auto at = std::lower_bound(
            gsensor_.begin(), gsensor_.end(), position_ms,
            [](const CRkGSensorInfo& record, uint32_t ms) { return record.time_ms < ms; });
        return at == gsensor_.end() ? nullptr : &*at;
    }
    for (const CRkGSensorInfo& record : gsensor_) {
        if (record.time_ms >= position_ms)
            return &record;
    }
    return nullptr;
}

void CRkDataTrackRecords::BuildAccelerationSeries(std::vector<RkPointF>* x_series,
                                                  std::vector<RkPointF>* y_series,
                                                  std::vector<RkPointF>* z_series) const {
    x_series->clear();
    y_series->clear();
    z_series->clear();
    x_series->reserve(gsensor_.size());
    y_series->reserve(gsensor_.size());
    z_series->reserve(gsensor_.size());
    for (const CRkGSensorInfo& record : gsensor_) {
        // A float holds whole milliseconds exactly up to 16,777,216, which is over four and a half
        // hours.
        const float t = static_cast<float>(record.time_ms);
        x_series->push_back({t, static_cast<float>(record.x)});
        y_series->push_back({t, static_cast<float>(record.y)});
        z_series->push_back({t, static_cast<float>(record.z)});
    }
}

bool RecordNearPosition(uint32_t record_ms, uint32_t position_ms) {
    // Subtracts the smaller from the larger, as an unsigned difference would otherwise wrap.
    // Record 5000 is near position 2000 (distance 3000), but 5001 is not.
    const uint32_t distance = record_ms > position_ms ? record_ms - position_ms : position_ms - record_ms;
    return distance <= kMaxRecordDistanceMs;
}

bool PositionOnGlobe(double latitude_deg, double longitude_deg) {
    // Written so that a NaN is off the globe too.
    return std::fabs(latitude_deg) <= 90.0 && std::fabs(longitude_deg) <= 180.0;
}

bool SpeedForUnit(const RkPositionFix& fix, int32_t unit, int32_t* speed) {
    switch (unit) {
    case 0:
        *speed = fix.speed_kmh;
        return true;
    case 1:
        *speed = fix.speed_knots;
        return true;
    case 2:
        *speed = fix.speed_mph;
        return true;
    default:
        // *speed is not written here, so the caller's earlier value survives.
        return false;
    }
}
