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

struct Recorded {
    const char* name;
    size_t source_bytes;
    const char* md5;
};

const Recorded kRecorded[] = {
    {"fixture-adts-mpeg2.aac", 20480, "c8f97a5f3f0c121a960e718bfed088f9"},
    {"fixture-adts-mpeg4-2.aac", 5201, "b90432e13ecbf19370f86da7ed38cac8"},
    {"fixture-id3v2.aac", 123378, "232dd2d69472743944d03bbb1b202138"},
    {"he1_32m.aac", 31041, "7d37c29af499d935ceedda55f8804899"},
    {"lc_adif_44s.aac", 73381, "4684bac770dd9022f04f83c6aa368fb2"},
    {"lc_crc_44s.aac", 97258, "2038d52a032d8ca11ae6307b40d3ad0a"},
    {"m16k_48.aac", 5825, "a0c7d726690da137a8a334e1c7d4e076"},
    {"m22k_48_pns.aac", 6607, "0c6e6ca54a75401ec2ee45bd63ab1f30"},
    {"m24k_64.aac", 8445, "ef4194392436e456099df9425ff8fe66"},
    {"m48k_96_tns.aac", 12724, "7543925ab72b6205819ffd86b26bc0b8"},
    {"m64k_128.aac", 17022, "f6b1bee3753468f2d2fa4d4c80c623cb"},
    {"m88k_160.aac", 21051, "175112bf46d6c46c192909fc6357a0a9"},
    {"m8k_32.aac", 4852, "8f6e8bc709967c97029a1bab607e4b32"},
    {"s12k_40.aac", 5680, "2ad8f68f23571ef4f950ef413e0d0d7d"},
    {"s16k_48_pns.aac", 6588, "83bcb9a00f802e28a6d683f1a8b887a9"},
    {"s22k_64.aac", 8932, "25dccbb9631bc6081df48e0b34f883f4"},
    {"s32k_96_pce.aac", 12734, "f0953ba70cf5698461f3cd62cb4425f2"},
    {"s44k_128_ms.aac", 16659, "4db87f63f9fef1977ed3f92971890178"},
    {"s44k_64_is.aac", 9854, "8109f4aea37fdb767bf5b2b8d1c8102b"},
    {"s48k_320.aac", 37627, "d33bde747ab8cc3475b99d41d00c59e1"},
    {"s96k_256.aac", 32894, "7b5c54a8506ca4236cb6995ecb7a82c7"},
    {"plugin:s44k_64_is.aac", 9854, "e667c8ee356ec5b44c9c78f0412b7042"},
    {"lost0", 16659, "4e402eb6a9e100131b77883074b50a41"},
    {"lost1", 16659, "b4661d00189e72bc7377f7806b5d2ac0"},
    {"lost2", 16659, "4393f9232de6ebde2632740e423f5580"},
    {"lost3", 16659, "1737d6828056916472399b754a943f22"},
    {"damaged:s44k_64_is.aac", 9854, "189afd9552855a25ca5bebee1e185ac2"},
    {"damaged:s48k_320.aac", 37627, "d32b8a7710e1afea0ab48c9b17e03b92"},
    {"damaged:m48k_96_tns.aac", 12724, "abcc5b98871f7563aa342c5f4d1c5f6d"},
    {"damaged:s16k_48_pns.aac", 6588, "4c6c884363255e0efb2f6b60fe2f38a9"},
    {"truncated:m8k_32.aac", 4852, "bf92b9929553ff53fbf1c100ce611e79"},
    {"truncated:s32k_96_pce.aac", 12734, "3ea0c27361f576396dd3a06d59d35f0b"},
    {"truncated:lc_adif_44s.aac", 73381, "af91acf980ad5110197fd34594a8e5da"},
    {"truncated:lc_crc_44s.aac", 97258, "5dd2e0c239d47b721455ce510803cd54"},
    {"random payloads", 37627, "60c559cc94c6cc18f3a20f4be998928e"},
    {"s44k_128_ms.aac", 1959850, "57010f45d6c12af27e1e500536c3a50c"},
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
        bytes[2 * i] = static_cast<uint8_t>(pcm[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>((pcm[i] >> 8) & 0xFF);
    }
    md5->Update(bytes.data(), bytes.size());
}

void ExpectRecorded(const std::string& name, size_t source_bytes, const std::string& md5) {
    for (const Recorded& r : kRecorded) {
        if (name == r.name && source_bytes == r.source_bytes) {
            EXPECT_EQ(md5, r.md5) << name << " (" << source_bytes << " bytes)";
            return;
        }
    }
    ADD_FAILURE() << "no recorded digest: {\"" << name << "\", " << source_bytes << ", \"" << md5 << "\"},";
}

// Core output of a whole stream, with the call results mixed into the digest.
std::string CoreDigest(const std::vector<uint8_t>& data) {
    aactest::Decoded d = aactest::DecodeWithCore(data);
    rrtest::Md5 md5;
    HashPcm(&md5, d.pcm);
    HashPcm(&md5, {static_cast<int16_t>(d.errors), static_cast<int16_t>(d.channels)});
    return md5.Finish();
}

const char* const kStreams[] = {
    "fixture-adts-mpeg2.aac", "fixture-adts-mpeg4-2.aac", "fixture-id3v2.aac", "he1_32m.aac",
    "lc_adif_44s.aac",        "lc_crc_44s.aac",           "m16k_48.aac",       "m22k_48_pns.aac",
    "m24k_64.aac",            "m48k_96_tns.aac",          "m64k_128.aac",      "m88k_160.aac",
    "m8k_32.aac",             "s12k_40.aac",              "s16k_48_pns.aac",   "s22k_64.aac",
    "s32k_96_pce.aac",        "s44k_128_ms.aac",          "s44k_64_is.aac",    "s48k_320.aac",
    "s96k_256.aac",
};

TEST(AacOutputHashTest, WholeStreams) {
    for (const char* name : kStreams) {
        std::vector<uint8_t> data = Load(name);
        ASSERT_FALSE(data.empty()) << name;
        ExpectRecorded(name, data.size(), CoreDigest(data));
    }
    std::vector<uint8_t> is = Load("s44k_64_is.aac");
    aactest::Decoded plugin = aactest::DecodeWithPlugin(is, 255, 44100, 2);
    rrtest::Md5 md5;
    HashPcm(&md5, plugin.pcm);
    ExpectRecorded("plugin:s44k_64_is.aac", is.size(), md5.Finish());
}

// Lost-frame requests in the patterns concealment distinguishes: one, two, a long run.
TEST(AacOutputHashTest, LostFrames) {
    std::vector<uint8_t> data = Load("s44k_128_ms.aac");
    std::vector<aactest::AdtsFrame> frames = aactest::SplitAdts(data);
    ASSERT_GT(frames.size(), 30u);
    const std::vector<std::vector<int>> patterns = {{10}, {10, 11}, {10, 11, 12, 13, 14, 15, 16}, {0, 1, 20, 22, 24}};
    for (size_t p = 0; p < patterns.size(); ++p) {
        aactest::CoreDecoder core;
        std::vector<int16_t> pcm;
        for (size_t i = 0; i < frames.size(); ++i) {
            bool lost = std::find(patterns[p].begin(), patterns[p].end(), static_cast<int>(i)) != patterns[p].end();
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
        std::mt19937 rng(4321);
        rrtest::Md5 md5;
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<uint8_t> damaged;
            for (const aactest::AdtsFrame& f : frames) {
                uint32_t roll = rng() % 10;
                if (roll == 0) continue;
                std::vector<uint8_t> frame(data.begin() + static_cast<long>(f.offset),
                                           data.begin() + static_cast<long>(f.offset + f.size));
                if (roll <= 3 && frame.size() > 8) {
                    for (int flips = 0; flips < 1 + trial; ++flips) {
                        size_t at = 7 + rng() % (frame.size() - 7);
                        frame[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    }
                }
                damaged.insert(damaged.end(), frame.begin(), frame.end());
            }
            aactest::Decoded d = aactest::DecodeWithCore(damaged);
            HashPcm(&md5, d.pcm);
            HashPcm(&md5, {static_cast<int16_t>(d.errors)});
        }
        ExpectRecorded(std::string("damaged:") + name, data.size(), md5.Finish());
    }
}

TEST(AacOutputHashTest, TruncatedAndRandomInput) {
    for (const char* name : {"m8k_32.aac", "s32k_96_pce.aac", "lc_adif_44s.aac", "lc_crc_44s.aac"}) {
        std::vector<uint8_t> data = Load(name);
        rrtest::Md5 md5;
        for (size_t cut : {size_t{9}, size_t{100}, data.size() / 3, data.size() - 1}) {
            std::vector<uint8_t> head(data.begin(), data.begin() + static_cast<long>(cut));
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
        if (rng() % 3 == 0) {
            for (size_t i = 7 + rng() % 24; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(rng());
        }
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    rrtest::Md5 md5;
    aactest::Decoded d = aactest::DecodeWithCore(stream);
    HashPcm(&md5, d.pcm);
    HashPcm(&md5, {static_cast<int16_t>(d.errors)});
    ExpectRecorded("random payloads", data.size(), md5.Finish());
}

}  // namespace
