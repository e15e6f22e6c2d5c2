// The RIFF chunk walker's rules: pad bytes, clamping to the parent, the list-type match,
// skipping chunks without a row, the depth cap and the stop answer.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/media_types.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/riff/riff_walk.h"
#include "tests/support/avi_builder.h"

namespace {

using namespace avitest;

// Records every chunk a walk hands to a handler as "id@start+size".
struct Recorder {
    std::string seen;
    uint32_t stop_at = 0;  // id that answers kRiffStopWalk
};

SdkStatus Note(RiffWalk* w, const RiffChunk& c) {
    auto* r = static_cast<Recorder*>(w->owner);
    r->seen += std::string(reinterpret_cast<const char*>(&c.id), 4) + "@" + std::to_string(c.start) + "+" +
               std::to_string(c.end - c.data) + " ";
    return c.id == r->stop_at ? kRiffStopWalk : kSdkOk;
}

SdkStatus Enter(RiffWalk* w, const RiffChunk& c);

constexpr RiffEntry kTable[] = {
    {FourccFromText("LIST"), FourccFromText("keep"), Enter},
    {FourccFromText("aaaa"), 0, Note},
    {FourccFromText("bbbb"), 0, Note},
};

SdkStatus Enter(RiffWalk* w, const RiffChunk& c) {
    Note(w, c);
    return RiffWalkChildren(w, c.data, c.end, kTable);
}

std::string Walk(const Bytes& bytes, uint32_t stop_at = 0) {
    Bytes block = Cat({{static_cast<uint8_t>(bytes.size() >> 24), static_cast<uint8_t>(bytes.size() >> 16),
                        static_cast<uint8_t>(bytes.size() >> 8), static_cast<uint8_t>(bytes.size())},
                       bytes});
    ByteStream* stream = nullptr;
    EXPECT_EQ(StreamOpenMemory(&stream, block.data(), block.size()), 0);
    Recorder recorder;
    recorder.stop_at = stop_at;
    RiffWalk walk{};
    walk.stream = stream;
    walk.owner = &recorder;
    EXPECT_EQ(StreamOpenCursor(stream, &walk.cursor, 0), 0);
    EXPECT_EQ(RiffWalkChildren(&walk, 0, bytes.size(), kTable), 0);
    StreamClose(stream);
    return recorder.seen;
}

TEST(RiffWalk, ChunkRules) {
    struct Case {
        const char* what;
        Bytes file;
        const char* seen;
    };
    const Case cases[] = {
        {"pad byte after an odd size", Cat({Chunk("aaaa", Bytes(3, 1)), Chunk("bbbb", {})}), "aaaa@0+3 bbbb@12+0 "},
        {"unknown chunks skipped", Cat({Chunk("JUNK", Bytes(5, 0)), Chunk("aaaa", {1})}), "aaaa@14+1 "},
        {"list type must match", Cat({List("LIST", "skip", Chunk("aaaa", {})), List("LIST", "keep", Chunk("bbbb", {}))}),
         "LIST@20+8 bbbb@32+0 "},
        {"chunk larger than its list is clamped", List("LIST", "keep", Cat({Text("aaaa"), Le32(1000), Bytes(4, 0)})),
         "LIST@0+12 aaaa@12+4 "},
        {"list larger than the file", Cat({Text("LIST"), Le32(0xFFFFFFFF), Text("keep"), Chunk("aaaa", {})}),
         "LIST@0+8 aaaa@12+0 "},
        {"list size not written", Cat({Text("LIST"), Le32(0), Text("keep"), Chunk("aaaa", {}), Chunk("bbbb", {})}),
         "LIST@0+16 aaaa@12+0 bbbb@20+0 "},
        {"fewer than 8 bytes left", Cat({Chunk("aaaa", {}), Text("bbbb")}), "aaaa@0+0 "},
        {"list size below its type", Cat({Text("LIST"), Le32(2), Text("keep"), Chunk("aaaa", {})}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Walk(c.file), c.seen);
    }
}

TEST(RiffWalk, StopEndsEveryLevel) {
    const Bytes file = Cat({List("LIST", "keep", Cat({Chunk("aaaa", {}), Chunk("bbbb", {}), Chunk("aaaa", {})})),
                            Chunk("aaaa", {})});
    EXPECT_EQ(Walk(file, FourccFromText("bbbb")), "LIST@0+24 aaaa@12+0 bbbb@20+0 ");
}

TEST(RiffWalk, NestingIsCapped) {
    Bytes file = Chunk("aaaa", {});
    for (int i = 0; i < 20; i++)
        file = List("LIST", "keep", file);
    const std::string seen = Walk(file);
    size_t lists = 0;
    for (size_t at = seen.find("LIST"); at != std::string::npos; at = seen.find("LIST", at + 1))
        lists++;
    EXPECT_EQ(lists, kRiffMaxDepth);
    EXPECT_EQ(seen.find("aaaa"), std::string::npos);
}

}  // namespace
