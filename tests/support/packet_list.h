// The packet-list comparison of the reader tests: a reader's samples, read through the
// reader host, against the packets ffprobe lists for the same file (FILE.packets.txt,
// written by tests/tools/make_packet_list.py). One call per file checks every listed
// stream: the number of samples, each sample's time, size and key flag and, when asked,
// its duration, and that the track keeps ending after its last sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/readers/reader.h"

namespace rrtest {

struct ListedPacket {
    uint64_t dts;       // time-base ticks from the stream's first packet
    uint64_t duration;  // time-base ticks
    uint32_t size;
    uint32_t key;       // 1 key frame, 0 other
};

struct ListedStream {
    uint32_t kind = 0;       // TrackKind
    uint32_t timescale = 0;  // the time base is num / timescale seconds
    uint32_t num = 1;
    std::vector<ListedPacket> packets;
};

std::vector<ListedStream> LoadPacketList(const std::string& path);
// Ticks of the stream's time base in ms, truncated.
uint32_t ListedMs(uint64_t ticks, const ListedStream& stream);

struct PacketRules {
    uint32_t time_slack_ms = 0;      // a sample's time may differ by this much
    bool relative_times = false;     // times count from the track's first sample
    // Durations are the stored ones: the distance to the next packet, ffprobe's own for
    // the last packet (not checked with last_duration_unknown).
    bool stored_durations = false;
    bool last_duration_unknown = false;
};

// Compares the reader's samples with the list; the n-th listed stream of a kind is read
// after making the n-th track of that kind the selected one (the reader's SelectTrack).
// ticks, when given, gets per listed stream the sum of its stored durations.
void ExpectPacketList(Reader* reader, const std::string& list_path, const PacketRules& rules,
                      std::vector<uint64_t>* ticks = nullptr);

}  // namespace rrtest
