// The audio frame probe on crafted streams: ADTS frames whose channels come from a
// program_config_element, and which stream the probe takes when no codec is known and
// sync words of several codecs are in the bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/readers/parse/audio_probe.h"

namespace {

// Big-endian bit packing for crafted headers.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;

    void Put(uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0; bits++) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
        }
    }
};

// An AAC-LC ADTS frame of `size` bytes (zero-filled behind what is given): channel
// configuration `configuration`, sampling-frequency index `sf`, CRC when `crc`, and the
// raw data block's first bits.
std::vector<uint8_t> AdtsFrame(uint32_t sf, uint32_t configuration, bool crc, const BitWriter& block, uint32_t size) {
    BitWriter w;
    w.Put(0xFFF, 12);
    w.Put(0, 1);             // ID: MPEG-4
    w.Put(0, 2);             // layer
    w.Put(crc ? 0 : 1, 1);   // protection_absent
    w.Put(1, 2);             // profile: LC
    w.Put(sf, 4);
    w.Put(0, 1);             // private_bit
    w.Put(configuration, 3);
    w.Put(0, 4);             // original_copy, home, copyright bits
    w.Put(size, 13);
    w.Put(0x7FF, 11);        // buffer fullness: variable rate
    w.Put(0, 2);             // one raw data block
    if (crc)
        w.Put(0xBEEF, 16);
    std::vector<uint8_t> frame = w.bytes;
    frame.insert(frame.end(), block.bytes.begin(), block.bytes.end());
    frame.resize(size, 0);
    return frame;
}

// A program_config_element (with its element id) holding the given front elements
// (true: a channel pair), `lfe` LFE elements, at sampling-frequency index `sf`.
BitWriter Pce(uint32_t sf, const std::vector<bool>& front, uint32_t lfe) {
    BitWriter w;
    w.Put(5, 3);  // ID_PCE
    w.Put(0, 4);  // element_instance_tag
    w.Put(1, 2);  // object_type: LC
    w.Put(sf, 4);
    w.Put(static_cast<uint32_t>(front.size()), 4);
    w.Put(0, 4 + 4);  // side, back
    w.Put(lfe, 2);
    w.Put(0, 3 + 4);  // associated data, coupling
    w.Put(0, 3);      // no mixdowns
    for (const bool pair : front) {
        w.Put(pair ? 1 : 0, 1);
        w.Put(0, 4);
    }
    for (uint32_t i = 0; i < lfe; i++)
        w.Put(0, 4);
    w.Put(0, (8 - w.bits % 8) % 8);  // byte_alignment
    w.Put(0, 8);                     // comment_field_bytes
    return w;
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& frame, int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; i++)
        out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

void Put(std::vector<uint8_t>* bytes, size_t at, const std::vector<uint8_t>& what) {
    std::memcpy(bytes->data() + at, what.data(), what.size());
}

// MPEG-1 Layer III at 128 kbit/s and 44.1 kHz, stereo: 417 bytes.
const std::vector<uint8_t> kMpaHeader = {0xFF, 0xFB, 0x90, 0x44};
// AC-3 at 48 kHz and 32 kbit/s (128 bytes), bsid 8, 2/0 channels.
const std::vector<uint8_t> kAc3Header = {0x0B, 0x77, 0, 0, 0x00, 0x40, 0x40, 0};

// Channel configuration 0 is read through the program_config_element that opens the
// frame: its channels are the description's (a pair, two single channels, a single
// channel and an LFE; three and four channels too, as ffprobe gives them, though the
// decoder plays no more than two), not an element of another rate or one that runs past
// its frame. A frame without the element (encoders write it into the first frame only)
// opening with a single channel or a channel pair gives one or two channels; opening
// with another element it is refused.
TEST(AudioProbeAdts, ChannelsFromTheProgramConfig) {
    const auto element = [](uint32_t id) {
        BitWriter w;
        w.Put(id, 3);
        w.Put(0, 4);  // element_instance_tag
        return w;
    };
    const BitWriter sce = element(0), cpe = element(1), fil = element(6);
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        uint32_t channels;  // 0: refused
    };
    const Case cases[] = {
        {"one single channel", AdtsFrame(8, 0, false, Pce(8, {false}, 0), 60), 1},
        {"one pair", AdtsFrame(3, 0, false, Pce(3, {true}, 0), 60), 2},
        {"a single channel and an LFE", AdtsFrame(8, 0, false, Pce(8, {false}, 1), 60), 2},
        {"two single channels", AdtsFrame(8, 0, false, Pce(8, {false, false}, 0), 60), 2},
        {"with CRC", AdtsFrame(8, 0, true, Pce(8, {false}, 0), 60), 1},
        {"two pairs", AdtsFrame(3, 0, false, Pce(3, {true, true}, 0), 60), 4},
        {"a pair and an LFE", AdtsFrame(3, 0, false, Pce(3, {true}, 1), 60), 3},
        {"a single channel and a pair", AdtsFrame(3, 0, false, Pce(3, {false, true}, 0), 60), 3},
        {"another rate in the element", AdtsFrame(8, 0, false, Pce(3, {false}, 0), 60), 0},
        {"element past the frame", AdtsFrame(8, 0, false, Pce(8, {false, false}, 0), 9), 0},
        {"a single channel element first", AdtsFrame(8, 0, false, sce, 60), 1},
        {"a channel pair element first", AdtsFrame(8, 0, false, cpe, 60), 2},
        {"a fill element first", AdtsFrame(8, 0, false, fil, 60), 0},
        {"configuration 1 without an element", AdtsFrame(8, 1, false, sce, 60), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One frame alone: no other frame for the search to come upon.
        AudioTrackInfo track{};
        const uint8_t* found = AdtsProbe(c.frame.data(), c.frame.size(), &track);
        if (c.channels == 0) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        EXPECT_EQ(found, c.frame.data());
        EXPECT_EQ(track.channels, c.channels);
        EXPECT_EQ(track.codec_id, kCodecAac);
        // Without a codec known, two such frames are an AAC stream.
        const std::vector<uint8_t> two = Repeat(c.frame, 2);
        AudioTrackInfo untyped{};
        EXPECT_EQ(AudioProbeHeader(two.data(), two.size(), &untyped, nullptr), two.data());
        EXPECT_EQ(untyped.codec_id, kCodecAac);
        EXPECT_EQ(untyped.channels, c.channels);
        EXPECT_EQ(untyped.sample_rate, AacSampleRate((c.frame[2] >> 2) & 15));
    }
}

// Without a codec known, the first frame that a second frame of its stream follows wins
// over a lone header that comes earlier in the probe order (or earlier in the bytes),
// after the magic numbers; a lone frame alone is still taken by the order.
TEST(AudioProbe, ConfirmedStreamWinsWithoutACodec) {
    BitWriter sce;
    sce.Put(0, 3);
    const std::vector<uint8_t> adts = Repeat(AdtsFrame(3, 2, false, sce, 200), 4);  // 48 kHz stereo
    std::vector<uint8_t> mpa = Repeat(std::vector<uint8_t>(417, 0x55), 4);
    for (size_t i = 0; i < mpa.size(); i += 417)
        Put(&mpa, i, kMpaHeader);
    std::vector<uint8_t> ac3 = Repeat(std::vector<uint8_t>(128, 0x11), 3);
    for (size_t i = 0; i < ac3.size(); i += 128)
        Put(&ac3, i, kAc3Header);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t codec;
        size_t offset;  // of the frame found
        uint32_t rate;
    };
    std::vector<Case> cases;
    // Stray AC-3 and MPEG audio headers inside the first ADTS frame.
    std::vector<uint8_t> stray = adts;
    Put(&stray, 20, kAc3Header);
    Put(&stray, 60, kMpaHeader);
    cases.push_back({"ADTS with stray headers", stray, kCodecAac, 0, 48000});
    // The first ADTS header overwritten by an MPEG audio header: the stream from frame 2.
    std::vector<uint8_t> damaged = adts;
    Put(&damaged, 0, kMpaHeader);
    cases.push_back({"ADTS behind a damaged header", damaged, kCodecAac, 200, 48000});
    cases.push_back({"AC-3", ac3, kCodecAc3, 0, 48000});
    std::vector<uint8_t> junk(300, 0x01);
    junk.insert(junk.end(), mpa.begin(), mpa.end());
    cases.push_back({"MPEG audio behind junk", junk, kCodecMpegAudio, 300, 44100});
    // One MPEG audio frame alone is taken at once, as the probe order has it.
    cases.push_back({"one MPEG audio frame", std::vector<uint8_t>(mpa.begin(), mpa.begin() + 417), kCodecMpegAudio,
                     0, 44100});
    // An ADIF header at the start wins over the stream of stray headers behind it.
    BitWriter header;
    header.Put(0x41444946, 32);  // "ADIF"
    header.Put(0, 3);            // no copyright_id, original_copy, home
    header.Put(1, 1);            // bitstream_type: variable rate (no buffer fullness)
    header.Put(96000, 23);
    header.Put(0, 4);            // one program_config_element
    header.Put(0, 4 + 2);
    header.Put(4, 4);            // 44.1 kHz
    header.Put(1, 4);            // one front element
    std::vector<uint8_t> adif = header.bytes;
    adif.resize(40, 0);
    adif.insert(adif.end(), ac3.begin(), ac3.end());
    cases.push_back({"ADIF", adif, kCodecAac, 0, 44100});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioTrackInfo track{};
        EXPECT_EQ(AudioProbeHeader(c.bytes.data(), c.bytes.size(), &track, nullptr), c.bytes.data() + c.offset);
        EXPECT_EQ(track.codec_id, c.codec);
        EXPECT_EQ(track.sample_rate, c.rate);
    }
}

// MpaFindStream asks for four headers in a row even at its first position.
TEST(AudioProbe, MpegAudioStreamSearch) {
    std::vector<uint8_t> bytes(100, 0x55);
    Put(&bytes, 0, kMpaHeader);  // a lone header
    std::vector<uint8_t> chain = Repeat(std::vector<uint8_t>(417, 0x55), 4);
    for (size_t i = 0; i < chain.size(); i += 417)
        Put(&chain, i, kMpaHeader);
    bytes.insert(bytes.end(), chain.begin(), chain.end());
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    uint32_t size = 0;
    EXPECT_EQ(MpaFindFrame(&p, &left, &size, nullptr), bytes.data());
    p = bytes.data();
    left = bytes.size();
    EXPECT_EQ(MpaFindStream(&p, &left, &size), bytes.data() + 100);
    EXPECT_EQ(left, bytes.size() - 100);
    EXPECT_EQ(size, 417u);
    // The lone header alone: nothing.
    p = bytes.data();
    left = 100;
    EXPECT_EQ(MpaFindStream(&p, &left, &size), nullptr);
}

}  // namespace
