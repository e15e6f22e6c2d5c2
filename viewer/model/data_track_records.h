// The parsed data track of the open recording: its GPS fixes and acceleration samples,
// in sample order, and the lookups the main window makes as the play position moves.
//
// The main window feeds every collected data-track sample to AddSample after the
// recording has opened, reads the lists for the graph and the gauges, and calls Clear
// before the next recording opens. Samples are 8-bit text in the Windows-1252 code page
// (GPS sentences) or raw bytes (acceleration). Single-threaded: the UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/model/gps_trace.h"

enum class RkSampleKind {
    kDropped,  // not a record the viewer keeps (other text, a GPS sentence without a fix)
    kGps,
    kGSensor,
};

// One collected data-track sample: its time and bytes.
struct RkDataSample {
    uint32_t time_ms = 0;
    std::vector<uint8_t> bytes;
};

// One point of a graph series.
struct RkPointF {
    float x = 0.0f;
    float y = 0.0f;
};

// What the position follower shows for one play position.
struct RkPositionFix {
    size_t index = 0;            // the GPS record chosen
    bool near = false;           // the record lies within kMaxRecordDistanceMs of the position
    double latitude_deg = 0.0;   // decimal degrees, negative south
    double longitude_deg = 0.0;  // decimal degrees, negative west
    int32_t speed_kmh = 0;       // speeds and heading truncated toward zero
    int32_t speed_knots = 0;
    int32_t speed_mph = 0;
    int32_t heading = 0;
};

// A record further than this from the play position is not shown: where a track has
// no records for a while (a damaged stretch, no fix in a tunnel, none yet at the start)
// the window shows none rather than a stale one.
inline constexpr uint32_t kMaxRecordDistanceMs = 3000;

// Whether a record at record_ms is near enough to position_ms to be shown.
bool RecordNearPosition(uint32_t record_ms, uint32_t position_ms);

// Whether a position in decimal degrees lies on the globe (latitude within +-90,
// longitude within +-180): a damaged fix beyond that is not drawn on the map.
bool PositionOnGlobe(double latitude_deg, double longitude_deg);

class CRkDataTrackRecords {
public:
    // A sample's text is read up to its first zero byte and at most this many bytes.
    static constexpr size_t kMaxTextChars = 2047;

    // Sorts one sample by its contents (size: the bytes readable at bytes, which may
    // include trailing zero padding):
    // - text whose first comma-separated non-empty field is "G$GPRMC" and whose third
    //   non-empty field is "A" becomes a GPS record; any other G$GPRMC text is dropped;
    // - else a sample whose first byte is 'M' becomes an acceleration record;
    // - anything else is dropped.
    RkSampleKind AddSample(uint32_t time_ms, const uint8_t* bytes, size_t size);

    // Frees every record (before the next recording opens, and at shutdown).
    void Clear();

    const std::vector<CRkGPSTrace>& gps() const { return gps_; }
    // The time of each GPS record, same order.
    const std::vector<uint32_t>& gps_times() const { return gps_times_; }
    const std::vector<CRkGSensorInfo>& gsensor() const { return gsensor_; }

    // The last GPS record whose time is at or before position_ms (unsigned comparison);
    // 0 when every record is later. Requires at least one GPS record. The lookups take a
    // binary search while the records' times never go back (a data track's always do
    // not), so an hour of records costs no more per timer tick than a minute's.
    size_t FindGpsIndex(uint32_t position_ms) const;
    // The position follower: false (nothing to show) without GPS records. The record
    // of FindGpsIndex is chosen; fix->near tells whether it is near enough to show.
    bool FollowPosition(uint32_t position_ms, RkPositionFix* fix) const;
    // The first acceleration record, in record order, whose time is at or after
    // position_ms; null when none.
    const CRkGSensorInfo* FindGSensorAtOrAfter(uint32_t position_ms) const;
    // The graph's three series: x the record time in ms, y the X, Y or Z value.
    void BuildAccelerationSeries(std::vector<RkPointF>* x_series, std::vector<RkPointF>* y_series,
                                 std::vector<RkPointF>* z_series) const;

private:
    std::vector<CRkGPSTrace> gps_;
    std::vector<uint32_t> gps_times_;
    std::vector<CRkGSensorInfo> gsensor_;
    bool gps_in_order_ = true;      // no GPS time is below the one before it
    bool gsensor_in_order_ = true;  // the same for the acceleration records
};

// The speed display's value in the profile's speed unit: 0 km/h, 1 knots, 2 mph.
// false for any other unit (the display is then left as it is).
bool SpeedForUnit(const RkPositionFix& fix, int32_t unit, int32_t* speed);
