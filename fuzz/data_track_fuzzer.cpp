// Fuzzes the parser of the recording's data-track records (GPS sentences and
// acceleration records): every packet of the input (see fuzz_packets.h) is one
// data-track sample, a 4-byte big-endian time in ms followed by the sample's bytes. The
// lookups the main window makes as the play position moves then run at every sample's
// time and at positions from the input, and their answers must keep to the model's own
// promises, or the run stops as a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_hash.h"
#include "fuzz/fuzz_packets.h"
#include "viewer/model/data_track_records.h"

namespace {

constexpr size_t kMaxSamples = 1000;

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void Look(const CRkDataTrackRecords& records, uint32_t position) {
    RkPositionFix fix;
    if (records.FollowPosition(position, &fix) == records.gps().empty())
        Fault("the position follower disagrees with the GPS list");
    if (!records.gps().empty()) {
        if (fix.index >= records.gps().size() || records.FindGpsIndex(position) != fix.index)
            Fault("the fix shown is not a GPS record's");
        for (int32_t unit = 0; unit < 4; unit++) {
            int32_t speed = 0;
            if (SpeedForUnit(fix, unit, &speed) != (unit < 3))
                Fault("a speed unit is answered wrongly");
        }
    }
    if (const CRkGSensorInfo* g = records.FindGSensorAtOrAfter(position)) {
        if (g->time_ms < position)
            Fault("an acceleration record before the position was found");
        FormatGSensorAxis(u'X', g->x);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto packets = fuzz::SplitPackets(data, size, kMaxSamples);
    CRkDataTrackRecords records;
    std::vector<uint32_t> times;
    for (const auto& packet : packets) {
        if (packet.size() < 4)
            continue;
        const uint32_t time = static_cast<uint32_t>(packet[0]) << 24 | static_cast<uint32_t>(packet[1]) << 16 |
                              static_cast<uint32_t>(packet[2]) << 8 | packet[3];
        // A copy of exactly the sample's bytes, so that a read past them is seen.
        const std::vector<uint8_t> bytes(packet.begin() + 4, packet.end());
        records.AddSample(time, bytes.data(), bytes.size());
        times.push_back(time);
    }
    if (records.gps().size() != records.gps_times().size())
        Fault("GPS records and their times differ in number");
    std::vector<RkPointF> x, y, z;
    records.BuildAccelerationSeries(&x, &y, &z);
    if (x.size() != records.gsensor().size() || y.size() != x.size() || z.size() != x.size())
        Fault("the graph's series differ from the acceleration records");
    for (uint32_t time : times)
        Look(records, time);
    for (uint32_t position : {0u, 0xFFFFFFFFu, fuzz::InputHash(data, size)})
        Look(records, position);
    records.Clear();
    return 0;
}
