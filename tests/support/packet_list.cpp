#include "tests/support/packet_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/mp4_test_util.h"

namespace rrtest {

std::vector<ListedStream> LoadPacketList(const std::string& path) {
    std::ifstream in(path);
    std::vector<ListedStream> streams;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        if (line.rfind("stream", 0) == 0) {
            std::string word;
            ListedStream st;
            s >> word >> st.kind >> st.timescale;
            if (!(s >> st.num))
                st.num = 1;
            streams.push_back(st);
        } else if (!line.empty() && !streams.empty()) {
            uint32_t kind;
            ListedPacket p{};
            s >> kind >> p.dts >> p.duration >> p.size >> p.key;
            streams.back().packets.push_back(p);
        }
    }
    return streams;
}

uint32_t ListedMs(uint64_t ticks, const ListedStream& stream) {
    return static_cast<uint32_t>(static_cast<double>(ticks) * stream.num * 1000.0 / stream.timescale);
}

void ExpectPacketList(Reader* reader, const std::string& list_path, const PacketRules& rules,
                      std::vector<uint64_t>* ticks) {
    const std::vector<ListedStream> streams = LoadPacketList(list_path);
    ASSERT_FALSE(streams.empty()) << list_path;
    uint32_t seen[4] = {};
    for (const ListedStream& st : streams) {
        const uint32_t nth = seen[st.kind]++;
        SCOPED_TRACE("kind " + std::to_string(st.kind) + " #" + std::to_string(nth));
        if (nth > 0) {
            ASSERT_NE(reader->ops.select_track, nullptr);
            ASSERT_EQ(reader->ops.select_track(reader->handle, st.kind, nth), 1);
        }
        SdkStatus end = 0;
        const std::vector<mp4test::Sample> got = mp4test::ReadAll(reader, st.kind, 0, &end);
        EXPECT_EQ(end, kSdkErrEndOfTrack);
        ASSERT_EQ(got.size(), st.packets.size());
        uint64_t total = 0;
        const uint32_t first = rules.relative_times && !got.empty() ? got[0].time : 0;
        for (size_t i = 0; i < got.size(); i++) {
            const ListedPacket& p = st.packets[i];
            SCOPED_TRACE("sample " + std::to_string(i));
            const uint32_t want = ListedMs(p.dts, st);
            EXPECT_NEAR(static_cast<double>(got[i].time - first), want, rules.time_slack_ms);
            EXPECT_EQ(got[i].size, p.size);
            EXPECT_EQ(got[i].key, p.key ? 1u : 2u);
            if (rules.stored_durations) {
                const bool last = i + 1 == got.size();
                uint64_t stored = last ? p.duration : st.packets[i + 1].dts - p.dts;
                if (last && rules.last_duration_unknown)
                    stored = static_cast<uint64_t>(got[i].duration) * st.timescale / (1000 * st.num);
                else
                    EXPECT_EQ(got[i].duration, ListedMs(stored, st));
                total += stored;
            }
        }
        if (ticks)
            ticks->push_back(total);
        // After the end every further read ends too.
        SampleRequest r{};
        uint8_t byte;
        r.buffer = &byte;
        r.capacity = 1;
        r.kind = st.kind;
        EXPECT_EQ(ReaderRead(reader, &r), kSdkErrEndOfTrack);
    }
}

}  // namespace rrtest
