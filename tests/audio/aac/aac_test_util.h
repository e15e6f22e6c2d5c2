// Helpers of the AAC tests: file loading, a test-only ADTS frame splitter, whole-stream
// decoding through the core and through the plug-in, SNR and band-energy comparison.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/aac/aac_decoder.h"

namespace aactest {

std::vector<uint8_t> LoadFile(const std::string& path);
std::vector<int16_t> LoadPcm(const std::string& path);

// Bytes after an ID3v2 tag (the whole input when there is none).
size_t SkipId3(const std::vector<uint8_t>& data);

// One ADTS frame: offset and size inside the stream (test-only splitter).
struct AdtsFrame {
    size_t offset;
    size_t size;
};
std::vector<AdtsFrame> SplitAdts(const std::vector<uint8_t>& data, size_t start = 0);
// Where each frame's SBR payload lies (its first whole byte after the extension type, and
// its byte count), as a decoder core finds the frame's single payload; (0, 0) for a frame
// without exactly one.
std::vector<std::pair<size_t, size_t>> SbrPayloadBytes(const std::vector<uint8_t>& data,
                                                       const std::vector<AdtsFrame>& frames);

// A decoder core with its blocks, freed on destruction.
class CoreDecoder {
public:
    // mono_downmix: the stream information's option; ps_announced: the stream is known to
    // be HE-AAC v2 (as a configuration tells).
    explicit CoreDecoder(int32_t sample_rate = 0, int32_t stream_type = kAacStreamRaw, int32_t sbr_downsampled = 0,
                         int32_t mono_downmix = 0, int32_t ps_announced = 0);
    ~CoreDecoder();
    CoreDecoder(const CoreDecoder&) = delete;
    CoreDecoder& operator=(const CoreDecoder&) = delete;

    // Decodes one call; appends the output (interleaved) to pcm; returns the core result.
    int32_t Decode(const uint8_t* data, size_t size, std::vector<int16_t>* pcm, bool lost = false);
    // The end of the stream: appends the frame the core still holds back.
    int32_t Flush(std::vector<int16_t>* pcm);
    AacDecoderHandle* handle() { return handle_; }
    AacStreamInfo& info() { return info_; }
    int32_t init_result() const { return init_result_; }

private:
    void Append(const AacOutputBuffer& out, std::vector<int16_t>* pcm) const;
    AacMemBlock blocks_[kAacMemBlockCount] = {};
    AacDecoderHandle* handle_ = nullptr;
    AacStreamInfo info_ = {};
    int32_t init_result_ = 0;
    std::vector<int16_t> scratch_;
};

struct Decoded {
    int32_t sample_rate = 0;
    int32_t channels = 0;
    uint32_t codec_id = 0;     // the plug-in's codec id after Open (DecodeWithPlugin)
    int32_t errors = 0;
    std::vector<int16_t> pcm;  // interleaved
};

// Decodes a whole ADTS/ADIF byte stream through the core, frame call after frame call,
// then flushes the frame the core holds back.
// sbr_quality: the stream information's SBR quality option (0 automatic, 1 low power,
// 2 high quality); sbr_downsampled: the 32-band SBR synthesis at the core rate.
Decoded DecodeWithCore(const std::vector<uint8_t>& data, size_t start = 0, int32_t sbr_quality = 0,
                       int32_t sbr_downsampled = 0, int32_t ps_announced = 0);

// Decodes a whole byte stream through the plug-in as the engine would: one input
// holding everything, PcmBlocks of `capacity` samples per channel, drained at the end.
Decoded DecodeWithPlugin(const std::vector<uint8_t>& data, uint32_t codec_id, uint32_t sample_rate,
                         uint32_t channels, uint32_t capacity = 3072);

// SNR in dB of pcm against a reference holding every `decimation`-th interleaved sample
// of the reference decode; pcm is `lead` samples per channel ahead of the reference.
double SnrDb(const std::vector<int16_t>& pcm, const std::vector<int16_t>& ref, int channels, int decimation,
             int lead, size_t* compared = nullptr);

// Per 2,048-sample frame: the frame's energy in dB, then per channel the energy in dB
// (Hann window, 2,048-point spectrum) of each third-octave band between `low_hz` and
// 0.45 x rate, as tests/data/aac/sbr_reference.py writes its tables.
std::vector<std::vector<double>> FrameBandTable(const std::vector<int16_t>& pcm, int channels, int rate,
                                                double low_hz);
// Reads such a table (one frame per line).
std::vector<std::vector<double>> LoadBandTable(const std::string& path);
// Mean and 95th percentile of |dB difference| over the bands of the frames within 60 dB
// of the reference's loudest frame.
void CompareBandTables(const std::vector<std::vector<double>>& ours, const std::vector<std::vector<double>>& ref,
                       double* mean, double* p95);

// The stereo image of interleaved stereo PCM in the 20 parameter bands of parametric
// stereo (band edges 0, 1/4, 1/2, 3/4, 1, 3/2, 2, 5/2, 3, 4, ..., 9, 11, 14, 18, 23, 35, 64
// in units of rate / 128), over 2,048-sample frames (Hann window, 2,048-point spectra):
// per band the level difference left / right in dB and the coherence |sum L R*| /
// sqrt(sum |L|^2 sum |R|^2), over the whole signal and per frame, as
// tests/data/aac/ps_reference.py writes its tables.
struct StereoImage {
    std::vector<double> level;       // 20 values
    std::vector<double> coherence;   // 20 values
    // Per frame: the frame's energy in dB, then level and coherence of each band.
    std::vector<std::vector<double>> frames;
};
StereoImage StereoImageOf(const std::vector<int16_t>& pcm, int rate);

// Energy in dB of 16 equal frequency bands per channel (averaged 512-point spectra).
std::vector<double> BandEnergiesDb(const std::vector<int16_t>& pcm, int channels, int channel);

}  // namespace aactest
