/*
 * Loads test files, cuts ADTS streams into frames, decodes them and measures how close the result
 * is to a reference. A stream can go straight through the core, by way of CoreDecoder and
 * DecodeWithCore, or through the plug-in's function table in DecodeWithPlugin; both give
 * interleaved 16-bit PCM, so their results can be compared directly. SnrDb compares such PCM
 * sample by sample. The other measures turn it into band levels or a stereo image by windowed
 * FFTs, for signals that agree in sound but not in samples, and CompareBandTables reduces two
 * tables to a mean and a 95th percentile difference.
 */
#include "tests/audio/aac/aac_test_util.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "engine/audio/aac/aac_plugin.h"

namespace aactest {

// A file that cannot be opened and an empty file both give an empty vector.
std::vector<uint8_t> LoadFile(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) data.insert(data.end(), buffer, buffer + n);
    fclose(f);
    return data;
}

// Reads little-endian samples whatever the byte order of the host: the bytes 0x34 0x12 give
// 0x1234. An odd last byte is dropped.
std::vector<int16_t> LoadPcm(const std::string& path) {
    std::vector<uint8_t> bytes = LoadFile(path);
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return pcm;
}

// Gives the offset of the first byte after an ID3v2 tag, or 0 if there is none. The size is stored
// with 7 bits per byte: the bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, and with the 10-byte header
// the audio starts at 267. A footer, marked by flag 0x10, adds 10 more.
size_t SkipId3(const std::vector<uint8_t>& data) {
    if (data.size() < 10 || memcmp(data.data(), "ID3", 3) != 0) return 0;
    size_t size = (data[6] & 0x7F) << 21 | (data[7] & 0x7F) << 14 | (data[8] & 0x7F) << 7 | (data[9] & 0x7F);
    size_t total = 10 + size + ((data[5] & 0x10) ? 10 : 0);
    // A tag that claims to be longer than the file gives the end of the data, so the caller never
    // starts outside it.
    return total < data.size() ? total : data.size();
}

std::vector<AdtsFrame> SplitAdts(const std::vector<uint8_t>& data, size_t start) {
    std::vector<AdtsFrame> frames;
    size_t pos = start;
    while (pos + 7 <= data.size()) {
        const uint8_t* p = data.data() + pos;
        // The mask checks the 12 sync bits and the two layer bits, which must be 0. It leaves out
        // the version bit and the checksum bit, so 0xF1 and 0xF9 both pass. On a mismatch the
        // search moves on by one byte until it finds a header.
        if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) {
            ++pos;
            continue;
        }
        // The 13-bit frame length is spread over three bytes and includes the header. With low
        // bits 0 in p[3], 0x2E in p[4] and 0x60 in p[5] it is 46 * 8 + 3 = 371.
        size_t len = static_cast<size_t>(p[3] & 3) << 11 | static_cast<size_t>(p[4]) << 3 | p[5] >> 5;
        // A length below the header size means a false sync; a length of 0 would also keep the
        // loop at the same place for ever.
        if (len < 7) {
            ++pos;
            continue;
        }
        // A last frame that is cut off is kept but shortened, so offset + size stays within the
        // data.
        if (pos + len > data.size()) len = data.size() - pos;
        frames.push_back({pos, len});
        pos += len;
    }
    return frames;
}

// Asks the core for its memory needs, allocates the blocks, fills in the settings and then
// initialises; the settings have to be in info_ before the last step. The result is stored and not
// checked here.
CoreDecoder::CoreDecoder(int32_t sample_rate, int32_t stream_type, int32_t sbr_downsampled, int32_t mono_downmix,
                         int32_t ps_announced)
    : scratch_(4096) {
    AacGetMemSizes(blocks_);
    for (auto& b : blocks_) b.pointer = ::operator new(b.size, std::align_val_t{16});
    info_.sample_rate = sample_rate;
    info_.stream_type = stream_type;
    info_.sbr_downsampled = sbr_downsampled;
    info_.mono_downmix = mono_downmix;
    info_.ps_announced = ps_announced;
    init_result_ = AacInitDecoder(kAacCoreVersion, &handle_, &info_, blocks_);
}

// The decoder is freed before the blocks, because it was set up in that memory. The blocks need
// the same alignment argument that they were allocated with.
CoreDecoder::~CoreDecoder() {
    if (handle_) AacFreeDecoder(handle_);
    for (auto& b : blocks_) ::operator delete(b.pointer, std::align_val_t{16});
}

int32_t CoreDecoder::Decode(const uint8_t* data, size_t size, std::vector<int16_t>* pcm, bool lost) {
    static const uint8_t kEmpty[1] = {0};
    // The data pointer of an empty vector may be null, so an empty input is replaced by a single
    // zero byte with a length of 1.
    AacInputBuffer in{static_cast<int32_t>(size), static_cast<int32_t>(size), size ? data : kEmpty};
    if (size == 0) in.length = in.available = 1;
    // The size is in bytes: 8192 bytes are the 4096 samples of scratch_.
    AacOutputBuffer out{0, 8192, scratch_.data()};
    info_.lost_frame = lost ? 1 : 0;
    // Cleared so that no count from the call before is left; DecodeWithCore ends its loop on a
    // count of 0.
    info_.bytes_consumed = 0;
    int32_t result = AacDecodeFrame(handle_, &info_, &in, &out);
    // The loss applies to this one call and must not carry over to the next frame or to a flush.
    info_.lost_frame = 0;
    Append(out, pcm);
    return result;
}

int32_t CoreDecoder::Flush(std::vector<int16_t>* pcm) {
    AacOutputBuffer out{0, 8192, scratch_.data()};
    int32_t result = AacFlushFrame(handle_, &info_, &out);
    Append(out, pcm);
    return result;
}

// Turns the core's planar output into interleaved samples. The byte count covers all channels, so
// 4096 bytes in stereo are 1024 samples each. A channel count of 0 is taken as 1 to keep the
// division valid.
void CoreDecoder::Append(const AacOutputBuffer& out, std::vector<int16_t>* pcm) const {
    int channels = info_.channels > 0 ? info_.channels : 1;
    int samples = out.bytes_written / (2 * channels);
    // Callers that want just the side effects of decoding, such as SbrPayloadBytes, pass null.
    if (!pcm) return;
    for (int i = 0; i < samples; ++i) {
        pcm->push_back(scratch_[i]);
        if (channels == 2) pcm->push_back(scratch_[kAacChannel1Offset + i]);
    }
}

// Gives one pair of file offset and size for each frame, in the order of the frames, so an index
// fits both lists. Frames without exactly one payload get the pair 0, 0.
std::vector<std::pair<size_t, size_t>> SbrPayloadBytes(const std::vector<uint8_t>& data,
                                                       const std::vector<AdtsFrame>& frames) {
    std::vector<std::pair<size_t, size_t>> payloads;
    CoreDecoder probe;
    for (const AdtsFrame& f : frames) {
        probe.Decode(data.data() + f.offset, f.size, nullptr);
        const SbrPayloadList* list = AacGetSbrPayloads(probe.handle());
        if (list->count != 1) {
            payloads.emplace_back(0, 0);
            continue;
        }
        // Skips the byte in which the payload starts, since it carries the type. With bit position
        // 805 and 10 bytes this gives byte 101 of the frame and 9 bytes, bits 808 to 879, which
        // lie wholly within the payload's bits 805 to 884.
        payloads.emplace_back(f.offset + list->entries[0].bit_position / 8 + 1, list->entries[0].byte_count - 1u);
    }
    return payloads;
}

Decoded DecodeWithCore(const std::vector<uint8_t>& data, size_t start, int32_t sbr_quality, int32_t sbr_downsampled,
                       int32_t ps_announced) {
    Decoded d;
    CoreDecoder core(0, kAacStreamRaw, sbr_downsampled, 0, ps_announced);
    // Can be set after construction because info_ is handed to the core again with each frame.
    core.info().sbr_quality = sbr_quality;
    size_t pos = start;
    int guard = 0;
    while (pos < data.size() && guard++ < 100000) {
        // Offers all the remaining data; the core takes what it needs and reports how much that
        // was.
        int32_t r = core.Decode(data.data() + pos, data.size() - pos, &d.pcm);
        // A bad frame is counted and decoding goes on, as long as the core still uses input.
        if (r != kAacOk) ++d.errors;
        if (core.info().bytes_consumed <= 0) break;
        pos += static_cast<size_t>(core.info().bytes_consumed);
    }
    // Without the flush the result would be one frame short, because the core holds the last frame
    // back.
    if (core.Flush(&d.pcm) != kAacOk) ++d.errors;
    d.sample_rate = core.info().sample_rate;
    d.channels = core.info().channels;
    return d;
}

// Takes the plug-in through select, open, decode, drain and close. An id that is refused gives
// back an untouched Decoded, and a failed open gives one with errors set to 1.
Decoded DecodeWithPlugin(const std::vector<uint8_t>& data, uint32_t codec_id, uint32_t sample_rate,
                         uint32_t channels, uint32_t capacity) {
    Decoded d;
    AudioDec dec{};
    if (!AacPluginSelect(&dec, codec_id)) return d;
    AudioTrackInfo track{};
    track.codec_id = codec_id;
    track.sample_rate = sample_rate;
    track.channels = channels;
    SampleRequest first{};
    first.buffer = const_cast<uint8_t*>(data.data());
    first.length = static_cast<uint32_t>(data.size());
    SdkStatus status = dec.plugin.open(&dec, &first, &track);
    if (SdkFailed(status)) {
        dec.plugin.close(&dec);
        d.errors = 1;
        return d;
    }
    d.sample_rate = static_cast<int32_t>(dec.sample_rate);
    d.channels = static_cast<int32_t>(dec.channels);
    // Read back from the track, because open may replace the id, for instance when it finds
    // parametric stereo.
    d.codec_id = track.codec_id;
    std::vector<int16_t> plane0(capacity), plane1(capacity);
    PcmBlock block{};
    block.plane[0] = plane0.data();
    block.plane[1] = plane1.data();
    block.capacity = capacity;
    SampleRequest in = first;
    for (int guard = 0; guard < 100000 && in.length > 0; ++guard) {
        block.filled = 0;
        dec.output_full = 0;
        dec.incomplete = 0;
        dec.plugin.decode(&dec, &in, &block);
        for (uint32_t i = 0; i < block.filled; ++i) {
            d.pcm.push_back(plane0[i]);
            if (dec.channels == 2) d.pcm.push_back(plane1[i]);
        }
        // The rest is less than a frame, and no more input will come.
        if (dec.incomplete) break;
        // No samples, no lack of room and input left over would repeat without end. A first frame
        // that yields no PCM also stops here if the call leaves input behind.
        if (!dec.output_full && in.length > 0 && block.filled == 0) break;
    }
    block.filled = 0;
    dec.output_full = 0;
    // Fetches the frame held back by the core; the capacity must have room for a whole one.
    dec.plugin.drain(&dec, &block);
    for (uint32_t i = 0; i < block.filled; ++i) {
        d.pcm.push_back(plane0[i]);
        if (dec.channels == 2) d.pcm.push_back(plane1[i]);
    }
    dec.plugin.close(&dec);
    return d;
}

// Compares ref[j] with pcm[j * decimation + lead * channels]: in mono with decimation 2 and lead
// 3, ref[5] meets pcm[13]. The decimation steps over interleaved samples, so values above 1 suit
// mono. It stops at the end of the shorter signal.
double SnrDb(const std::vector<int16_t>& pcm, const std::vector<int16_t>& ref, int channels, int decimation,
             int lead, size_t* compared) {
    double signal = 0, noise = 0;
    size_t n = 0;
    size_t shift = static_cast<size_t>(lead) * static_cast<size_t>(channels);
    for (size_t j = 0; j < ref.size(); ++j) {
        size_t i = j * static_cast<size_t>(decimation) + shift;
        if (i >= pcm.size()) break;
        double r = ref[j];
        double e = pcm[i] - r;
        signal += r * r;
        noise += e * e;
        ++n;
    }
    if (compared) *compared = n;
    // Stands for a perfect match and avoids a division by zero. It is also the result when nothing
    // overlapped, so a caller should check the compared count as well.
    if (noise == 0) return 200.0;
    return 10.0 * std::log10(signal / noise);
}

namespace {

// In-place radix-2 transform without scaling. The length must be a power of two; the callers use
// 512 and 2048.
void Fft(std::vector<std::complex<double>>& x) {
    size_t n = x.size();
    // Puts the input in bit-reversed order. Here j counts with the carry running downwards: for 8
    // values, i = 1, 2, 3 give j = 4, 2, 6. Swapping only when i < j keeps a pair from being
    // swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    // Joins neighbouring halves into transforms of twice the length; t runs through the powers of
    // w.
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> t = 1.0;
            for (size_t k = 0; k < len / 2; ++k) {
                std::complex<double> u = x[i + k], v = x[i + k + len / 2] * t;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                t *= w;
            }
        }
    }
}

}  // namespace

// Sums power over the whole signal in 16 equal bands, 512 / 2 / 16 = 16 bins each. The sums are
// not divided by the number of blocks, so just signals of similar length compare well. A tail
// shorter than 512 samples is ignored.
std::vector<double> BandEnergiesDb(const std::vector<int16_t>& pcm, int channels, int channel) {
    constexpr size_t kSize = 512;
    constexpr int kBands = 16;
    std::vector<double> power(kSize / 2, 0.0);
    size_t frames = pcm.size() / static_cast<size_t>(channels);
    std::vector<std::complex<double>> x(kSize);
    for (size_t start = 0; start + kSize <= frames; start += kSize) {
        for (size_t i = 0; i < kSize; ++i) {
            double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kSize);
            x[i] = w * pcm[(start + i) * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
        }
        Fft(x);
        for (size_t k = 0; k < kSize / 2; ++k) power[k] += std::norm(x[k]);
    }
    std::vector<double> bands(kBands, 0.0);
    size_t width = kSize / 2 / kBands;
    for (int b = 0; b < kBands; ++b) {
        double e = 0;
        for (size_t k = 0; k < width; ++k) e += power[b * width + k];
        // The small term keeps the logarithm finite: a silent band gives -90 dB.
        bands[b] = 10.0 * std::log10(e + 1e-9);
    }
    return bands;
}

// Each row covers 2048 samples: the total level first, then the third-octave bands of each channel
// in turn. CompareBandTables relies on the level being in column 0.
std::vector<std::vector<double>> FrameBandTable(const std::vector<int16_t>& pcm, int channels, int rate,
                                                double low_hz) {
    constexpr size_t kFrame = 2048;
    std::vector<std::pair<double, double>> bands;
    for (int n = -20; n < 20; ++n) {
        const double fc = 1000.0 * std::pow(2.0, n / 3.0);
        // Each band reaches a sixth of an octave to either side: n = 3 gives a centre of 2000 Hz
        // and edges near 1782 and 2245 Hz.
        const double lo = fc * std::pow(2.0, -1.0 / 6.0), hi = fc * std::pow(2.0, 1.0 / 6.0);
        // Keeps bands that lie wholly between low_hz and 0.45 of the rate, which is 19,845 Hz at
        // 44,100.
        if (lo >= low_hz && hi <= 0.45 * rate) bands.emplace_back(lo, hi);
    }
    std::vector<std::vector<double>> rows;
    const size_t ch = static_cast<size_t>(channels);
    std::vector<std::complex<double>> x(kFrame);
    for (size_t start = 0; (start + kFrame) * ch <= pcm.size(); start += kFrame) {
        double total = 0;
        for (size_t i = 0; i < kFrame * ch; ++i) total += static_cast<double>(pcm[start * ch + i]) * pcm[start * ch + i];
        std::vector<double> row = {10.0 * std::log10(total + 1)};
        for (size_t c = 0; c < ch; ++c) {
            for (size_t i = 0; i < kFrame; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / (kFrame - 1));
                x[i] = w * pcm[(start + i) * ch + c];
            }
            Fft(x);
            for (const auto& [lo, hi] : bands) {
                double e = 0;
                for (size_t k = 0; k <= kFrame / 2; ++k) {
                    const double f = static_cast<double>(k) * rate / kFrame;
                    if (f >= lo && f < hi) e += std::norm(x[k]);
                }
                // Adding 1 makes silence 0 dB, as it does for a narrow low band into which no bin
                // falls.
                row.push_back(10.0 * std::log10(e + 1));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// Measures level difference and coherence between left and right in 20 bands, for each block of
// 2048 samples and for the whole signal. The input must be interleaved stereo.
StereoImage StereoImageOf(const std::vector<int16_t>& pcm, int rate) {
    constexpr size_t kFrame = 2048;
    constexpr int kBands = 20;
    // The edges are in units of rate / 128, so 64 is half the sample rate. Bin k lies at k / 16,
    // which puts bins 0 to 3 in the first band and leaves out bin 1024, at exactly 64.
    const double kEdges[kBands + 1] = {0, 0.25, 0.5, 0.75, 1, 1.5, 2, 2.5, 3, 4, 5,
                                       6, 7,    8,   9,    11, 14, 18, 23, 35, 64};
    std::vector<double> el(kBands, 0.0), er(kBands, 0.0);
    std::vector<std::complex<double>> cross(kBands);
    StereoImage image;
    std::vector<std::complex<double>> l(kFrame), r(kFrame);
    // Positive when the left channel is louder. The floors make two silent channels give 0 dB.
    auto level = [](double a, double b) { return 10.0 * std::log10(std::max(a, 1e-9) / std::max(b, 1e-9)); };
    // Runs from 0 to 1: identical channels give 1, and silence gives 0 because of the floor.
    auto coherence = [](std::complex<double> c, double a, double b) {
        return std::abs(c) / std::sqrt(std::max(a * b, 1e-18));
    };
    for (size_t start = 0; (start + kFrame) * 2 <= pcm.size(); start += kFrame) {
        double total = 0;
        for (size_t i = 0; i < kFrame; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / (kFrame - 1));
            const double a = pcm[(start + i) * 2], b = pcm[(start + i) * 2 + 1];
            total += a * a + b * b;
            l[i] = w * a;
            r[i] = w * b;
        }
        Fft(l);
        Fft(r);
        std::vector<double> row = {10.0 * std::log10(total + 1)};
        for (int band = 0; band < kBands; ++band) {
            double fl = 0, fr = 0;
            std::complex<double> fc = 0;
            for (size_t k = 0; k <= kFrame / 2; ++k) {
                const double f = static_cast<double>(k) * rate / kFrame / (rate / 128.0);
                if (f < kEdges[band] || f >= kEdges[band + 1]) continue;
                fl += std::norm(l[k]);
                fr += std::norm(r[k]);
                // Summed as complex values, so bins whose phase differences disagree cancel out
                // and lower the coherence.
                fc += l[k] * std::conj(r[k]);
            }
            el[static_cast<size_t>(band)] += fl;
            er[static_cast<size_t>(band)] += fr;
            cross[static_cast<size_t>(band)] += fc;
            row.push_back(level(fl, fr));
            row.push_back(coherence(fc, fl, fr));
        }
        image.frames.push_back(row);
    }
    for (size_t band = 0; band < kBands; ++band) {
        // Computed from the summed energies and not as a mean of the block values, so loud blocks
        // weigh more.
        image.level.push_back(level(el[band], er[band]));
        image.coherence.push_back(coherence(cross[band], el[band], er[band]));
    }
    return image;
}

// Reads one row of numbers per line, separated by white space. Blank lines are skipped, and a
// missing file gives an empty table.
std::vector<std::vector<double>> LoadBandTable(const std::string& path) {
    std::vector<std::vector<double>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        while (fields >> v) row.push_back(v);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

void CompareBandTables(const std::vector<std::vector<double>>& ours, const std::vector<std::vector<double>>& ref,
                       double* mean, double* p95) {
    const size_t n = ours.size() < ref.size() ? ours.size() : ref.size();
    double loudest = -1e9;
    for (size_t i = 0; i < n; ++i) loudest = std::max(loudest, ref[i][0]);
    std::vector<double> d;
    for (size_t i = 0; i < n; ++i) {
        // Leaves out rows 60 dB or more below the loudest reference row, where small errors would
        // give large differences, and rows whose column counts do not match.
        if (ref[i][0] <= loudest - 60 || ours[i].size() != ref[i].size()) continue;
        // Starts at 1 because column 0 is the total level.
        for (size_t b = 1; b < ref[i].size(); ++b) d.push_back(std::fabs(ours[i][b] - ref[i][b]));
    }
    *mean = *p95 = 1e9;
    // With nothing to compare both results stay at 1e9, so a test against an upper limit fails and
    // does not pass by accident.
    if (d.empty()) return;
    double sum = 0;
    for (double v : d) sum += v;
    *mean = sum / static_cast<double>(d.size());
    std::sort(d.begin(), d.end());
    // numpy's default percentile: linear interpolation between the closest ranks.
    const double pos = 0.95 * static_cast<double>(d.size() - 1);
    const size_t lo = static_cast<size_t>(pos);
    // With 11 differences the position is 9.5, halfway between d[9] and d[10]. With a single one
    // there is no upper neighbour, so hi stays on lo.
    const size_t hi = lo + 1 < d.size() ? lo + 1 : lo;
    *p95 = d[lo] + (d[hi] - d[lo]) * (pos - static_cast<double>(lo));
}

}  // namespace aactest
