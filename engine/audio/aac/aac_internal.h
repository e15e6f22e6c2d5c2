// Internal records of the AAC core and the functions its stages share.
//
// Value convention of a spectrum: line k of window w in band b is
// mantissa[k] x 2^(e - 31) in the units of ISO/IEC 14496-3's x_rescal, with e the band
// exponent of (w, b) until the block exponents are formed, and the window exponent of w
// after that.
#pragma once

#include <cstdint>

#include "engine/audio/aac/aac_bitreader.h"
#include "engine/audio/aac/aac_decoder.h"
#include "engine/audio/sbr/sbr_decoder.h"

enum AacWindowSequence : uint8_t {
    kAacOnlyLong = 0,
    kAacLongStart = 1,
    kAacEightShort = 2,
    kAacLongStop = 3,
};

enum AacElementId : uint8_t {
    kAacIdSce = 0,
    kAacIdCpe = 1,
    kAacIdCce = 2,
    kAacIdLfe = 3,
    kAacIdDse = 4,
    kAacIdPce = 5,
    kAacIdFil = 6,
    kAacIdEnd = 7,
};

inline constexpr int kAacNoiseCodebook = 13;
inline constexpr int kAacIntensityCodebook2 = 14;
inline constexpr int kAacIntensityCodebook = 15;

struct AacIcsInfo {
    uint8_t valid;
    uint8_t window_shape;         // 0 sine, 1 KBD
    uint8_t window_sequence;      // AacWindowSequence
    uint8_t max_sfb;
    uint8_t scale_factor_grouping;
    uint8_t num_swb;
    uint8_t sampling_index;
    uint8_t profile;
    uint8_t num_window_groups;
    uint8_t num_windows;          // 1 or 8
    uint8_t group_length[8];
};

struct AacPulseData {
    uint8_t present;
    uint8_t count;                // number_pulse + 1
    uint8_t start_sfb;
    uint8_t offset[4];
    uint8_t amp[4];
};

struct AacTnsFilter {
    uint8_t bottom;               // band
    uint8_t top;                  // band
    int8_t direction;             // +1 upward, -1 downward
    uint8_t coef_res;             // 3 or 4 bits
    uint8_t order;                // capped at 12
    int8_t coef[12];
};

struct AacTnsData {
    uint8_t present;
    uint8_t n_filt[8];
    AacTnsFilter filter[8][3];
};

struct AacPnsState {
    uint8_t noise_map[16];        // bit (g x 16 + b)
    uint8_t active;               // the channel has noise bands in this frame
    uint16_t seed;                // channel 0: running seed
    uint16_t counter;             // channel 0: frames since initialisation
    uint16_t band_seed[128];      // channel 0: seed used for a correlated band
};

// One channel's individual_channel_stream (block 4) and its spectrum (block 3).
struct AacIcs {
    AacIcsInfo info;
    uint8_t global_gain;
    uint8_t tag;
    uint8_t common_window;
    uint8_t codebook[128];        // long: [band]; short: [group x 16 + band]
    int16_t scale_factor[128];    // sf - 100, is_position - 100 or noise energy
    int16_t band_exp[128];        // long: [band]; short: [window x 16 + band]
    int16_t window_exp[8];
    AacPulseData pulse;
    AacTnsData tns;
    AacPnsState pns;
    int32_t* spectrum;            // 1,024 mantissas (short window w at 128 w)
};

struct AacMsRecord {
    uint8_t mask_present;
    uint8_t used[64];             // bit g: ms_used of group g
    uint8_t intensity;            // the pair uses intensity stereo
    uint8_t correlated[16];       // bit (g x 16 + b): correlated noise
};

struct AacConcealState {
    int32_t saved[1024];
    int16_t saved_exp[8];
    uint8_t saved_sequence;
    uint8_t saved_shape;
    uint8_t good1;                // previous call's frame was good
    uint8_t good2;                // the one before
    uint8_t state;                // 0 normal, 1 concealing, 2 muted, 3 recovering
    uint8_t counter;
    uint16_t random_index;        // 0..511
};

struct AacFilterbank {
    uint8_t prev_shape;
    uint8_t prev_sequence;
    int32_t overlap[1024];        // windowed second half of the last frame, x-domain
};

struct AacStreamConfig {
    int32_t sampling_index;
    int32_t sample_rate;
    int32_t profile;              // ADTS numbering: 0 Main, 1 LC, 2 SSR
    int32_t channel_config;
    int32_t channel_count;        // of the last good frame
    int32_t bit_rate;
    int32_t frame_length;
};

struct AacCrcRegion {
    AacBitReader start;           // reader at the region's first bit
    int32_t limit;                // bits covered (0: the whole element)
    int32_t length;               // bits the element measured (-1 while open)
};

struct AacCrcState {
    uint16_t table[256];
    uint16_t crc_check;
    uint8_t enabled;
    uint8_t suppressed;
    int32_t region_count;
    AacCrcRegion regions[4];
};

struct AacAdifHeader {
    uint8_t copyright_present;
    uint8_t original_copy;
    uint8_t home;
    uint8_t bitstream_type;
    int32_t bitrate;
    uint8_t num_pce;
    uint8_t object_type[16];
    uint8_t sampling_index[16];
};

// Block 1: the decoder instance.
struct AacInstance {
    uint32_t magic;
    AacBitReader reader;
    int32_t transport;            // 0 ADIF, 1 ADTS, 3 raw
    int32_t rate_found;           // the raw stream's rate is one of the twelve
    int32_t call_counter;
    int32_t frame_counter;
    int32_t last_result;
    int32_t lost_count;           // consecutive lost-frame requests
    int32_t frame_good;
    int32_t held;                 // a decoded frame waits in the concealment delay
    int32_t element_channel;
    int32_t channel_mode;         // 0 mono, 1 pair, 2 two singles
    int32_t sbr_downsampled;
    int32_t mono_downmix;
    int32_t frame_length;
    uint32_t adts_frame_end;      // input byte after the current ADTS frame (0: none)
    SbrPayloadList sbr_payloads;
    int32_t sbr_ready;            // the SBR decoder in block 2 is set up
    int32_t sbr_failed_rate;      // core rate whose SBR set-up failed (not retried)
    int32_t ps_output;            // a mono SBR stream plays in stereo (parametric stereo)
    int16_t* pcm;
    AacConcealState conceal[2];
};

// Block 2: filterbanks, transport state and configuration.
struct AacBlock2 {
    AacFilterbank filterbank[2];
    int32_t window_scratch[2048];
    AacCrcState crc;
    AacAdifHeader adif;
    AacStreamConfig config;
    SbrDecoder sbr;
};

// Block 4: channel streams and the joint-stereo record.
struct AacBlock4 {
    AacIcs ics[2];
    AacMsRecord ms;
};

struct AacDecoderHandle {
    AacInstance* instance;
    AacBlock2* block2;
    int32_t* spectra;             // 32-byte aligned inside block 3; between frames the
                                  // SBR decoder's 32 QMF work slots
    AacBlock4* block4;
};

inline constexpr uint32_t kAacInstanceMagic = 0x41414331;  // "AAC1"

// Band offsets of the record's window length.
const uint16_t* AacGetSfbOffsets(const AacIcsInfo& info);

// --- transport (aac_transport.cpp) ---
void AacCrcInit(AacCrcState* crc);
void AacCrcReset(AacCrcState* crc);
int AacCrcStartRegion(AacCrcState* crc, const AacBitReader* r, int32_t limit);
void AacCrcEndRegion(AacCrcState* crc, const AacBitReader* r, int index);
int32_t AacCrcCheck(AacCrcState* crc);
int32_t AacReadAdtsHeader(AacBitReader* r, AacStreamConfig* cfg, AacCrcState* crc, int* raw_blocks);
int32_t AacReadAdifHeader(AacBitReader* r, AacAdifHeader* adif);
int32_t AacReadProgramConfig(AacBitReader* r, uint8_t* object_type, uint8_t* sampling_index);
int AacCheckAdif(AacBitReader* r);
int AacProbeAdtsHeader(AacBitReader* r, int* frame_length);

// --- channel stream parsing (aac_ics.cpp) ---
int32_t AacParseIcsInfo(AacBitReader* r, AacIcsInfo* info);
int32_t AacParseIcs(AacBitReader* r, AacIcs* ics, int common_window_done);
void AacAlignExponents(AacIcs* ics);

// --- dequantisation (aac_dequant.cpp) ---
inline constexpr int32_t kAacMaxQuantised = 8191;
int32_t AacPow43Norm(int32_t x);
int32_t AacPowerOf(int32_t magnitude, int f, int* exponent);
int AacBandExponent(int32_t max_magnitude, int sf);
int32_t AacDequantLine(int32_t q, int f, int shift);
void AacDequantBand(int32_t* lines, int count, int sf, int16_t* band_exp);

// --- joint stereo and noise (aac_stereo.cpp, aac_pns.cpp) ---
void AacReadMsMask(AacBitReader* r, AacMsRecord* ms, int groups, int max_sfb);
void AacApplyMsStereo(AacIcs* ics0, AacIcs* ics1, const AacMsRecord* ms);
void AacApplyIntensityStereo(AacIcs* ics0, AacIcs* ics1, const AacMsRecord* ms, int common_window);
void AacMarkCorrelatedNoise(AacIcs* ics0, AacIcs* ics1, AacMsRecord* ms);
void AacApplyPns(AacIcs* ics, AacIcs* ics0, const AacMsRecord* ms, int channel);

// --- TNS (aac_tns.cpp) ---
int32_t AacReadTnsData(AacBitReader* r, AacIcs* ics);
void AacApplyTns(AacIcs* ics);

// --- filterbank (aac_imdct.cpp, aac_filterbank.cpp) ---
void AacImdct(int32_t* x, int n);
void AacFilterbankReset(AacFilterbank* fb);
void AacFrameToPcm(AacFilterbank* fb, AacIcs* ics, int32_t* scratch, int16_t* pcm);

// --- concealment (aac_conceal.cpp) ---
void AacConcealInit(AacConcealState* cs);
void AacConcealFrame(AacConcealState* cs, AacIcs* ics, int frame_good);

// --- raw data block (aac_raw_block.cpp) ---
int32_t AacDecodeRawDataBlock(AacDecoderHandle* h, int header_only, int ch0_on, int ch1_on);
