// The decoder's exact output: MD5 of the PCM of every test stream, of lost, damaged,
// truncated and random input, compared with recorded digests. The fast kernels must keep
// every sample; an intended change of the output updates this table.
//
// A case is keyed by its name and the size of its source file, so the long benchmark
// streams (RR_TEST_DATA pointing at another folder) have their own digests here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/audio/aac/aac_test_util.h"
#include "tests/support/md5.h"
#include "tests/support/test_data.h"

namespace {

// Name and size together form the key. The four "lost" cases appear twice below, for a source of
// 16659 bytes and for one of 1959850.
struct Recorded {
    const char* name;
    size_t source_bytes;
    const char* md5;
};

// The prefixes before a colon keep apart cases that share one source file: s44k_64_is.aac has a
// plain, a "plugin:" and a "damaged:" row, all with the size 9854.
const Recorded kRecorded[] = {
    {"fixture-adts-mpeg2.aac", 20480, "f0a0cd1e367282a94ad03c4669e20043"},
    {"fixture-adts-mpeg4-2.aac", 5201, "01c4a3ff1f7813f0cf8e4df1702d631c"},
    {"fixture-id3v2.aac", 123378, "3e6e8b20bc1afb742e10757509836d46"},
    {"he1_32m.aac", 31041, "95640919dfbbd428ceed595e85c22b2e"},
    {"he1_44s.aac", 37134, "1dfc066cccf7d1a858b02689a6cccec3"},
    {"lc_adif_44s.aac", 73381, "6b7496c31f1b9ee674b287810de293bf"},
    {"lc_crc_44s.aac", 97258, "9ef769132c2b8fbc810d56cc8d69023f"},
    {"m16k_48.aac", 5825, "e0ce505d19fad8cac42752ab8e9c053a"},
    {"m22k_48_pns.aac", 6607, "7068aaf10f0a36a715da09db7983306b"},
    {"m24k_64.aac", 8445, "3763cd3123049837a20da09130b9edcf"},
    {"m48k_96_tns.aac", 12724, "6e579259a5070ed9750dec8e88ec80be"},
    {"m64k_128.aac", 17022, "5b793daf367648cc9e4b155e7279d900"},
    {"m88k_160.aac", 21051, "12813e493c0260287f4ddedad02b1f95"},
    {"m8k_32.aac", 4852, "90356a89a5404c9a38e545234835c930"},
    {"s12k_40.aac", 5680, "a4d34f7602aa2f7c3c25032d21f1e28a"},
    {"s16k_48_pns.aac", 6588, "3f0bc9109818960f9ee61f82efbe3376"},
    {"s22k_64.aac", 8932, "dca7b695e1a4706a3dff96f44f074861"},
    {"s32k_96_pce.aac", 12734, "2467c1c9338fde254ac430671fe6ee97"},
    {"s44k_128_ms.aac", 16659, "a381739df26e15a552ba1c75e5845625"},
    {"s44k_64_is.aac", 9854, "ee99d622d633c17da3dd9f0aaa302162"},
    {"s48k_320.aac", 37627, "578bb2f9968b8918916b361fb0e6ce1e"},
    {"s96k_256.aac", 32894, "97b7d44767be5d0456e2d3fcb90344fc"},
    {"plugin:s44k_64_is.aac", 9854, "9d6201a183fcd8e79b1d5c172bce16f8"},
    {"lost0", 16659, "4e402eb6a9e100131b77883074b50a41"},
    {"lost1", 16659, "b4661d00189e72bc7377f7806b5d2ac0"},
    {"lost2", 16659, "4393f9232de6ebde2632740e423f5580"},
    {"lost3", 16659, "1737d6828056916472399b754a943f22"},
    {"damaged:s44k_64_is.aac", 9854, "ff1fa4b7b86054aa68bfb26298bd6133"},
    {"damaged:s48k_320.aac", 37627, "02f03bbac8b5b0f49bd38604fc3c3ea1"},
    {"damaged:m48k_96_tns.aac", 12724, "bde91c760de4f4b1f806c4504aed0221"},
    {"damaged:s16k_48_pns.aac", 6588, "21e0923f7a00fadc6d1cb4c9f73eca49"},
    {"truncated:m8k_32.aac", 4852, "c5fb82105c602d1f0706a1f787fc8b60"},
    {"truncated:s32k_96_pce.aac", 12734, "a8919dd4127e0959992b22ee2ceacff8"},
    {"truncated:lc_adif_44s.aac", 73381, "656a9fea147644ca61fe0a1d0226cdb0"},
    {"truncated:lc_crc_44s.aac", 97258, "ba546f7aea0f87080e1e75d92233428b"},
    {"random payloads", 37627, "4c7d28f8d75817d956c95ce12be43f88"},
    {"lost0", 1959850, "3ac6dbf0486b8f0e2a990084324d3908"},
    {"lost1", 1959850, "c73ec138adc273fdb309393b45f52019"},
    {"lost2", 1959850, "98b6ffe20c1845b632ceb4946266f869"},
    {"lost3", 1959850, "5dbedbf17cf7ea1714580e9abb7ff830"},
};

std::vector<uint8_t> Load(const std::string& name) {
    return aactest::LoadFile(rrtest::DataPath("aac/" + name));
}

void HashPcm(rrtest::Md5* md5, const std::vector<int16_t>& pcm) {
    // Little-endian bytes, whatever the host.
    std::vector<uint8_t> bytes(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        // The mask works on the value widened to int, so negative samples give their two's
        // complement bytes: -2 becomes 0xFE, then 0xFF.
        bytes[2 * i] = static_cast<uint8_t>(pcm[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>((pcm[i] >> 8) & 0xFF);
    }
    md5->Update(bytes.data(), bytes.size());
}

// Searches the table for the pair of name and size. A size without a row is a failure and not a
// skip, so a replaced test file cannot pass unnoticed.
void ExpectRecorded(const std::string& name, size_t source_bytes, const std::string& md5) {
    for (const Recorded& r : kRecorded) {
        if (name == r.name && source_bytes == r.source_bytes) {
            // The check does not end the test, so one run shows all the digests that changed.
            EXPECT_EQ(md5, r.md5) << name << " (" << source_bytes << " bytes)";
            return;
        }
    }
    // The message is laid out as a table row, ready to be pasted above once the new output is
    // known to be intended.
    ADD_FAILURE() << "no recorded digest: {\"" << name << "\", " << source_bytes << ", \"" << md5 << "\"},";
}

// Core output of a whole stream, with the call results mixed into the digest.
std::string CoreDigest(const std::vector<uint8_t>& data) {
    aactest::Decoded d = aactest::DecodeWithCore(data);
    rrtest::Md5 md5;
    HashPcm(&md5, d.pcm);
    // The two numbers are hashed like two more samples, after the PCM. A stream that decodes to
    // the same samples but with another error count therefore gets another digest.
    HashPcm(&md5, {static_cast<int16_t>(d.errors), static_cast<int16_t>(d.channels)});
    return md5.Finish();
}

// Each name here needs a row in the table above; a new stream fails with its digest until the row
// is added.
const char* const kStreams[] = {
    "fixture-adts-mpeg2.aac", "fixture-adts-mpeg4-2.aac", "fixture-id3v2.aac", "he1_32m.aac",       "he1_44s.aac",
    "lc_adif_44s.aac",        "lc_crc_44s.aac",           "m16k_48.aac",       "m22k_48_pns.aac",
    "m24k_64.aac",            "m48k_96_tns.aac",          "m64k_128.aac",      "m88k_160.aac",
    "m8k_32.aac",             "s12k_40.aac",              "s16k_48_pns.aac",   "s22k_64.aac",
    "s32k_96_pce.aac",        "s44k_128_ms.aac",          "s44k_64_is.aac",    "s48k_320.aac",
    "s96k_256.aac",
};

TEST(AacOutputHashTest, WholeStreams) {
    for (const char* name : kStreams) {
        std::vector<uint8_t> data = Load(name);
        // A missing file would otherwise be reported as a wrong digest. The assertion ends the
        // whole test, so the streams after it are not tried.
        ASSERT_FALSE(data.empty()) << name;
        ExpectRecorded(name, data.size(), CoreDigest(data));
    }
    std::vector<uint8_t> is = Load("s44k_64_is.aac");
    // The same stream goes through the plugin path as well. Its digest covers the samples alone,
    // without errors or channels, so it cannot be compared with the core digest of this file.
    aactest::Decoded plugin = aactest::DecodeWithPlugin(is, 255, 44100, 2);
    rrtest::Md5 md5;
    HashPcm(&md5, plugin.pcm);
    ExpectRecorded("plugin:s44k_64_is.aac", is.size(), md5.Finish());
}

// Lost-frame requests in the patterns concealment distinguishes: one, two, a long run.
TEST(AacOutputHashTest, LostFrames) {
    std::vector<uint8_t> data = Load("s44k_128_ms.aac");
    std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(data);
    // The highest frame marked lost is 24, so more than 30 frames guarantee that good ones follow
    // and the recovery is part of the digest.
    ASSERT_GT(frames.size(), 30u);
    // The position in this list becomes the digit in the case name, so reordering it breaks the
    // link to the recorded digests. The last pattern starts with losses before any good frame,
    // then has single good frames between losses.
    const std::vector<std::vector<int>> patterns = {{10}, {10, 11}, {10, 11, 12, 13, 14, 15, 16}, {0, 1, 20, 22, 24}};
    for (size_t p = 0; p < patterns.size(); ++p) {
        // Each pattern starts with a new decoder, so no state from the previous pattern reaches
        // its output.
        aactest::CoreDecoder core;
        std::vector<int16_t> pcm;
        for (size_t i = 0; i < frames.size(); ++i) {
            bool lost = std::find(patterns[p].begin(), patterns[p].end(), static_cast<int>(i)) != patterns[p].end();
            // A lost frame still makes a call, with the flag set, so that the decoder can produce
            // output for the gap.
            core.Decode(data.data() + frames[i].offset, frames[i].size, &pcm, lost);
        }
        rrtest::Md5 md5;
        HashPcm(&md5, pcm);
        ExpectRecorded("lost" + std::to_string(p), data.size(), md5.Finish());
    }
}

// Dropped frames and flipped bits, the damage concealment and the bit reader meet.
TEST(AacOutputHashTest, DamagedStreams) {
    for (const char* name : {"s44k_64_is.aac", "s48k_320.aac", "m48k_96_tns.aac", "s16k_48_pns.aac"}) {
        std::vector<uint8_t> data = Load(name);
        std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(data);
        // The seed restarts for each stream but runs on through its six trials. The raw output of
        // mt19937 is fixed by the standard, unlike that of the distributions, so the damage and
        // the digests do not depend on the library.
        std::mt19937 rng(4321);
        rrtest::Md5 md5;
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<uint8_t> damaged;
            for (const aactest::AdtsFrame& f : frames) {
                // Out of ten values, 0 drops the frame, 1 to 3 flip bits in it and the rest leave
                // it whole. Adding, removing or moving a draw shifts all the damage after it and
                // changes the digests.
                uint32_t roll = rng() % 10;
                if (roll == 0) continue;
                std::vector<uint8_t> frame(data.begin() + static_cast<long>(f.offset),
                                           data.begin() + static_cast<long>(f.offset + f.size));
                // More than 8 bytes means there are at least two after the 7 header bytes, so the
                // modulus below is never zero.
                if (roll <= 3 && frame.size() > 8) {
                    // Damage grows with the trial, from one flip per hit frame to six. Two flips
                    // may land on the same bit and cancel out.
                    for (int flips = 0; flips < 1 + trial; ++flips) {
                        // The position starts at 7, past the fixed ADTS header, so the sync word
                        // and frame length stay intact and the damage reaches the decoding of the
                        // payload.
                        size_t at = 7 + rng() % (frame.size() - 7);
                        frame[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    }
                }
                damaged.insert(damaged.end(), frame.begin(), frame.end());
            }
            aactest::Decoded d = aactest::DecodeWithCore(damaged);
            HashPcm(&md5, d.pcm);
            // The error count goes in after each trial, so the digest also pins down which trial
            // the errors belong to.
            HashPcm(&md5, {static_cast<int16_t>(d.errors)});
        }
        ExpectRecorded(std::string("damaged:") + name, data.size(), md5.Finish());
    }
}

TEST(AacOutputHashTest, TruncatedAndRandomInput) {
    for (const char* name : {"m8k_32.aac", "s32k_96_pce.aac", "lc_adif_44s.aac", "lc_crc_44s.aac"}) {
        std::vector<uint8_t> data = Load(name);
        rrtest::Md5 md5;
        // Nine bytes are an ADTS header and two bytes more, and size - 1 cuts just the last byte
        // of the stream. The other two cuts fall wherever they happen to land. The source has to
        // be longer than 100 bytes.
        for (size_t cut : {size_t{9}, size_t{100}, data.size() / 3, data.size() - 1}) {
            std::vector<uint8_t> head(data.begin(), data.begin() + static_cast<long>(cut));
            // The four results go into one digest in this order. A cut that yields no samples adds
            // nothing to it.
            HashPcm(&md5, aactest::DecodeWithCore(head).pcm);
        }
        ExpectRecorded(std::string("truncated:") + name, data.size(), md5.Finish());
    }
    // Real frame headers with random payloads: the Huffman decoder meets invalid codes,
    // escapes and over-reads.
    std::vector<uint8_t> data = Load("s48k_320.aac");
    std::mt19937 rng(77);
    std::vector<uint8_t> stream;
    for (const aactest::AdtsFrame& f : aactest::SplitAdts(data)) {
        std::vector<uint8_t> frame(data.begin() + static_cast<long>(f.offset),
                                   data.begin() + static_cast<long>(f.offset + f.size));
        // About a third of the frames are changed, so the decoder also has to return to good
        // frames after bad ones.
        if (rng() % 3 == 0) {
            // The random part starts at byte 7 to 30, so some frames keep the beginning of their
            // payload and fail deeper in the decoding. A frame shorter than the start stays as it
            // is.
            for (size_t i = 7 + rng() % 24; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(rng());
        }
        // Frames keep their length, so the sizes in the headers still lead to the next frame.
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    rrtest::Md5 md5;
    aactest::Decoded d = aactest::DecodeWithCore(stream);
    HashPcm(&md5, d.pcm);
    HashPcm(&md5, {static_cast<int16_t>(d.errors)});
    // The case is keyed by the size of the source file, which equals that of the altered stream
    // only as long as the frames cover the whole file.
    ExpectRecorded("random payloads", data.size(), md5.Finish());
}

}  // namespace
