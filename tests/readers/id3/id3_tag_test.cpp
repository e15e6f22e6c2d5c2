// The ID3 tag parser: tags of FFmpeg-written and corpus files against ffprobe's format
// tags (tests/data/rawaudio/make_data.sh), and crafted tags for the cases FFmpeg does not
// write (2.2, unsynchronisation, extended headers, ID3v1 alone).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "engine/base/media_tags.h"
#include "engine/io/byte_stream.h"
#include "engine/player/player.h"
#include "engine/readers/id3/id3_tag.h"
#include "platform/os/os_file.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A text of the record as UTF-8 (8-bit texts are ISO-8859-1); "-" when absent.
std::string Utf8(const MediaTagText& t) {
    if (!t.text)
        return "-";
    std::string out;
    auto put = [&](uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    if (t.wide) {
        for (const auto* w = static_cast<const char16_t*>(t.text); *w; w++)
            put(*w);
    } else {
        for (const auto* a = static_cast<const unsigned char*>(t.text); *a; a++)
            put(*a);
    }
    return out;
}

// Tags of bytes held in memory.
struct Tagged {
    explicit Tagged(const Bytes& bytes) {
        block.resize(4 + bytes.size());
        const auto n = static_cast<uint32_t>(bytes.size());
        for (int i = 0; i < 4; i++)
            block[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
        std::copy(bytes.begin(), bytes.end(), block.begin() + 4);
        EXPECT_EQ(StreamOpenMemory(&stream, block.data(), block.size()), 0);
        status = Id3Walk(stream, &tags);
    }
    ~Tagged() {
        MediaTagsClear(&tags);
        StreamClose(stream);
    }
    Bytes block;
    ByteStream* stream = nullptr;
    MediaTags tags{};
    SdkStatus status = 0;
};

std::map<std::string, std::string> LoadFfprobeTags(const std::string& path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        key = key.substr(key.rfind('.') + 1);
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        out[key] = value;
    }
    return out;
}

// Every tag the record has a field for equals ffprobe's, and the picture's place holds
// the picture (ffprobe's picture stream packet).
void ExpectFfprobeTags(const std::string& name, const char* magic) {
    SCOPED_TRACE(name);
    const std::string path = rrtest::DataPath(name);
    const auto want = LoadFfprobeTags(rrtest::DataPath("rawaudio/" + name.substr(name.rfind('/') + 1) + ".tags.txt"));
    Tagged t(FileBytes(path));
    ASSERT_EQ(t.status, 0);
    auto ff = [&](const char* key) {
        const auto it = want.find(key);
        return it == want.end() ? std::string("-") : it->second;
    };
    EXPECT_EQ(Utf8(t.tags.title), ff("title"));
    EXPECT_EQ(Utf8(t.tags.artist), ff("artist"));
    EXPECT_EQ(Utf8(t.tags.album), ff("album"));
    EXPECT_EQ(Utf8(t.tags.genre), ff("genre"));
    EXPECT_EQ(Utf8(t.tags.track), ff("track"));
    EXPECT_EQ(Utf8(t.tags.composer), ff("composer"));
    EXPECT_EQ(Utf8(t.tags.part_of_set), ff("disc"));
    if (t.tags.year.text) {
        EXPECT_EQ(Utf8(t.tags.year), ff("date"));
    }
    if (t.tags.comment.text) {
        EXPECT_EQ(Utf8(t.tags.comment), ff("comment"));
    }
    ASSERT_NE(t.tags.picture_mime, nullptr);
    EXPECT_EQ(std::to_string(t.tags.picture_size), ff("size"));
    const Bytes file = FileBytes(path);
    ASSERT_LE(uint64_t{t.tags.picture_position} + t.tags.picture_size, file.size());
    EXPECT_EQ(std::string(file.begin() + t.tags.picture_position, file.begin() + t.tags.picture_position + 4), magic);
}

TEST(Id3Files, TagsMatchFfprobe) {
    // ID3v2.3 with a UTF-16 title, a "(17)" genre, a picture described in several words
    // and an ID3v1 tag; ID3v2.4 in UTF-8; the corpus' tag with a JPEG picture.
    ExpectFfprobeTags("rawaudio/tags_v23.mp3", "\x89PNG");
    ExpectFfprobeTags("rawaudio/tags_v24.mp3", "\x89PNG");
    ExpectFfprobeTags("aac/fixture-id3v2.aac", "\xFF\xD8\xFF\xE0");
}

TEST(Id3Files, V23Details) {
    Tagged t(FileBytes(rrtest::DataPath("rawaudio/tags_v23.mp3")));
    EXPECT_EQ(t.tags.title.wide, 1u);
    EXPECT_EQ(t.tags.genre_number, 17u);
    EXPECT_STREQ(t.tags.picture_mime, "image/png");
    // The comment comes from the ID3v1 tag (FFmpeg writes no "COMM").
    EXPECT_EQ(Utf8(t.tags.comment), "Dash_camera");
    EXPECT_EQ(Utf8(t.tags.year), "2021");
}

// The raw audio reader fills the record the engine's host hands to PlayerExGetMediaInfo.
TEST(Id3Files, FilledThroughPlayerExGetMediaInfo) {
    const std::u16string path = os::Utf8ToUtf16(rrtest::DataPath("rawaudio/tags_v24.mp3"));
    PlayerOpenParams params{};
    params.path = path.c_str();
    MediaTags tags{};
    PlayerMediaInfo info{};
    ASSERT_EQ(PlayerExGetMediaInfo(&params, &info, &tags), 0);
    EXPECT_EQ(info.container_type, kContainerRawMpegAudio);
    EXPECT_EQ(Utf8(tags.title), "Fahrt über Straße");
    EXPECT_STREQ(tags.picture_mime, "image/png");
    MediaTagsClear(&tags);
}

// A tagged file whose sound cannot be described (the tag of tags_v24.mp3, then text):
// the description fails and hands back an empty record, which nobody would free.
TEST(Id3Files, FailedDescriptionLeavesNoTags) {
    const Bytes file = FileBytes(rrtest::DataPath("rawaudio/tags_v24.mp3"));
    ASSERT_GT(file.size(), 346u);
    Bytes block = {0, 0, 0, 0};
    block.insert(block.end(), file.begin(), file.begin() + 346);  // the ID3v2.4 tag
    block.insert(block.end(), 3000, 'x');
    const auto n = static_cast<uint32_t>(block.size() - 4);
    for (int i = 0; i < 4; i++)
        block[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
    PlayerOpenParams params{};
    params.path = u"tagged.mp3";
    params.memory = block.data();
    params.memory_size = static_cast<uint32_t>(block.size());
    MediaTags tags{};
    PlayerMediaInfo info{};
    EXPECT_EQ(PlayerExGetMediaInfo(&params, &info, &tags), kSdkErrUnsupportedFile);
    for (const MediaTagText* text : {&tags.title, &tags.artist, &tags.album, &tags.composer, &tags.year, &tags.date,
                                     &tags.genre, &tags.comment, &tags.part_of_set, &tags.track, &tags.user_link})
        EXPECT_EQ(text->text, nullptr);
    EXPECT_EQ(tags.picture_mime, nullptr);
    EXPECT_EQ(tags.picture_size, 0u);
    MediaTagsClear(&tags);
}

// ---- Crafted tags ----

Bytes Be(uint32_t v, int n) {
    Bytes out;
    for (int i = n - 1; i >= 0; i--)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

Bytes Syncsafe(uint32_t v) {
    return {static_cast<uint8_t>((v >> 21) & 0x7F), static_cast<uint8_t>((v >> 14) & 0x7F),
            static_cast<uint8_t>((v >> 7) & 0x7F), static_cast<uint8_t>(v & 0x7F)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Frame(int version, const std::string& id, const Bytes& data, uint32_t flags = 0) {
    if (version == 2)
        return Cat({Text(id), Be(static_cast<uint32_t>(data.size()), 3), data});
    const Bytes size = version == 4 ? Syncsafe(static_cast<uint32_t>(data.size())) : Be(static_cast<uint32_t>(data.size()), 4);
    return Cat({Text(id), size, Be(flags, 2), data});
}

Bytes Tag(int version, uint8_t flags, const Bytes& body) {
    return Cat({Text("ID3"), {static_cast<uint8_t>(version), 0, flags}, Syncsafe(static_cast<uint32_t>(body.size())),
                body, Bytes(64, 0)});
}

Bytes V1(const std::string& title, const std::string& artist, uint8_t genre) {
    Bytes v1 = Text("TAG");
    auto field = [&](const std::string& s, size_t n) {
        Bytes f(n, 0);
        std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(s.size(), n)), f.begin());
        v1.insert(v1.end(), f.begin(), f.end());
    };
    field(title, 30);
    field(artist, 30);
    field("Album1", 30);
    field("1999", 4);
    field("Note", 30);
    v1.push_back(genre);
    return v1;
}

TEST(Id3Crafted, SyncsafeSizes) {
    const uint8_t syncsafe[4] = {0, 0, 2, 1};
    const uint8_t plain[4] = {0, 0, 2, 0x81};
    EXPECT_EQ(Id3SyncsafeToUInt(syncsafe), 257u);
    EXPECT_EQ(Id3SyncsafeToUInt(plain), 641u);
}

TEST(Id3Crafted, Texts) {
    const Bytes utf16_title = {1, 0xFF, 0xFE, 'A', 0, 0xFC, 0, 'B', 0};
    // Title "ÿA" in UTF-16 little-endian, unsynchronised: a 0x00 follows every 0xFF that
    // is followed by 0x00 or a byte of 0xE0 or more.
    const Bytes unsync_title = {1, 0xFF, 0x00, 0xFE, 0xFF, 0x00, 0x00, 'A', 0};
    const Bytes ext23 = Cat({Be(6, 4), Bytes(6, 0)});
    const Bytes ext24 = Cat({Syncsafe(6), {1, 0}});
    std::string long_text(300, 'q');
    struct Case {
        const char* what;
        Bytes file;
        std::string title, album, genre, part_of_set, comment;
        uint32_t genre_number;
    };
    const Case cases[] = {
        {"v2.2 three-character ids",
         Tag(2, 0, Cat({Frame(2, "TT2", Cat({{0}, Text("Two")})), Frame(2, "TAL", Cat({{0}, Text("Album22")})),
                        Frame(2, "TPA", Cat({{0}, Text("2/3")}))})),
         "Two", "Album22", "-", "2/3", "-", 0},
        {"UTF-16 with a byte-order mark", Tag(3, 0, Frame(3, "TIT2", utf16_title)), "A\xC3\xBC" "B", "-", "-", "-", "-",
         0},
        {"unsynchronised tag", Tag(3, 0x80, Frame(3, "TIT2", unsync_title)), "\xC3\xBF" "A", "-", "-", "-", "-", 0},
        {"unsynchronised frame (2.4 flag)", Tag(4, 0, Frame(4, "TIT2", unsync_title, 0x0002)), "\xC3\xBF" "A", "-", "-",
         "-", "-", 0},
        {"data-length indicator", Tag(4, 0, Frame(4, "TIT2", Cat({Syncsafe(5), {3}, Text("Four")}), 0x0001)), "Four",
         "-", "-", "-", "-", 0},
        {"2.3 extended header", Tag(3, 0x40, Cat({ext23, Frame(3, "TIT2", Cat({{0}, Text("Ext3")}))})), "Ext3", "-",
         "-", "-", "-", 0},
        {"2.4 extended header", Tag(4, 0x40, Cat({ext24, Frame(4, "TIT2", Cat({{3}, Text("Ext4")}))})), "Ext4", "-",
         "-", "-", "-", 0},
        {"genre number", Tag(3, 0, Frame(3, "TCON", Cat({{0}, Text("(17)")}))), "-", "-", "Rock", "-", "-", 17},
        {"genre name", Tag(3, 0, Frame(3, "TCON", Cat({{0}, Text("Rock")}))), "-", "-", "Rock", "-", "-", 0},
        // Only a number in ID3's forms ("17", "(17)") names a genre of the list.
        {"genre name with a number in it", Tag(3, 0, Frame(3, "TCON", Cat({{0}, Text("Top 40")}))), "-", "-",
         "Top 40", "-", "-", 0},
        {"genre number in UTF-16", Tag(3, 0, Frame(3, "TCON", {1, 0xFF, 0xFE, '8', 0})), "-", "-", "Jazz", "-", "-",
         8},
        {"comment past language and description",
         Tag(3, 0, Frame(3, "COMM", Cat({{0}, Text("eng"), Text("desc"), {0}, Text("Nice")}))), "-", "-", "-", "-",
         "Nice", 0},
        {"text cut at 255 bytes", Tag(3, 0, Frame(3, "TIT2", Cat({{0}, Text(long_text)}))), long_text.substr(0, 255),
         "-", "-", "-", "-", 0},
        {"ID3v1 only", Cat({Bytes(200, 0x55), V1("Only1", "Artist1", 255)}), "Only1", "Album1", "-", "-", "Note", 0},
        {"ID3v2 title, the rest from ID3v1",
         Cat({Tag(3, 0, Frame(3, "TIT2", Cat({{0}, Text("V2 title")}))), Bytes(100, 0x55), V1("V1 title", "A", 8)}),
         "V2 title", "Album1", "Jazz", "-", "Note", 8},
        {"frame larger than the tag and the file", Cat({Text("ID3"), {3, 0, 0}, Syncsafe(100), Text("TIT2"),
                                                         Be(0x7FFFFFFF, 4), {0, 0, 0}, Text("Cut")}),
         "Cut", "-", "-", "-", "-", 0},
        {"no tag at all", Bytes(50, 0x55), "-", "-", "-", "-", "-", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tagged t(c.file);
        ASSERT_EQ(t.status, 0);
        EXPECT_EQ(Utf8(t.tags.title), c.title);
        EXPECT_EQ(Utf8(t.tags.album), c.album);
        EXPECT_EQ(Utf8(t.tags.genre), c.genre);
        EXPECT_EQ(Utf8(t.tags.part_of_set), c.part_of_set);
        EXPECT_EQ(Utf8(t.tags.comment), c.comment);
        EXPECT_EQ(t.tags.genre_number, c.genre_number);
    }
}

// The picture data starts after the MIME type, the picture type and the whole
// description, in any encoding.
TEST(Id3Crafted, PicturePlace) {
    const Bytes data = {0x89, 'P', 'N', 'G', 1, 2, 3};
    struct Case {
        const char* what;
        int version;
        Bytes head;  // up to the picture data
        const char* mime;
    };
    const Case cases[] = {
        {"several words", 3, Cat({{0}, Text("image/png"), {0, 3}, Text("Front of the box"), {0}}), "image/png"},
        {"UTF-16 description", 3, Cat({{1}, Text("image/png"), {0, 3}, {0xFF, 0xFE, 'F', 0, 'r', 0, 0, 0}}),
         "image/png"},
        {"no description", 4, Cat({{3}, Text("image/png"), {0, 3}, {0}}), "image/png"},
        {"2.2 image format", 2, Cat({{0}, Text("PNG"), {3}, Text("a b"), {0}}), "PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes body = Cat({c.head, data});
        const Bytes file = Tag(c.version, 0, Frame(c.version, c.version == 2 ? "PIC" : "APIC", body));
        Tagged t(file);
        ASSERT_NE(t.tags.picture_mime, nullptr);
        EXPECT_STREQ(t.tags.picture_mime, c.mime);
        EXPECT_EQ(t.tags.picture_size, data.size());
        const uint32_t header = c.version == 2 ? 6 : 10;
        EXPECT_EQ(t.tags.picture_position, 10 + header + c.head.size());
    }
}

}  // namespace
