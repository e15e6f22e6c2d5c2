// SBR element data (see sbr_element.h).
#include "engine/audio/sbr/sbr_element.h"

#include <cstring>

#include "engine/audio/sbr/ps_bitstream.h"
#include "engine/audio/sbr/sbr_bitstream.h"
#include "engine/audio/sbr/sbr_mant_exp.h"

namespace {

constexpr int kMaxCodewordBits = 24;

// Depends on the grid having been read first, since num_env and num_noise set how many flags are
// taken. A flag of 0 makes ReadEnvelope and ReadNoise start the row with an absolute value; 1
// makes every value of the row a time difference.
void ReadDtdf(SbrFrameData* fd, AacBitReader* r) {
    for (int e = 0; e < fd->info.num_env; ++e) fd->df_env[e] = static_cast<uint8_t>(AacGetBits(r, 1));
    for (int q = 0; q < fd->info.num_noise; ++q) fd->df_noise[q] = static_cast<uint8_t>(AacGetBits(r, 1));
}

void ReadInvf(SbrFrameData* fd, const SbrFreqBandData* fb, AacBitReader* r) {
    for (int q = 0; q < fb->n_noise && q < 5; ++q) fd->invf[q] = static_cast<int32_t>(AacGetBits(r, 2));
}

// Stores the values as coded, absolute starts and differences alike, without summing them.
// Envelopes lie back to back in fd->env, each n_high or n_low values long by its freq_res, so a
// reader has to walk them in order.
int ReadEnvelope(const SbrHeaderData* h, const SbrFreqBandData* fb, const SbrHuffmanTrees* t, SbrFrameData* fd,
                 AacBitReader* r) {
    // A class 0 frame with a single envelope uses the fine 1.5 dB step whatever the header says.
    fd->amp_res = (fd->info.frame_class == 0 && fd->info.num_env == 1) ? 0 : h->amp_res;
    int total = 0;
    for (int e = 0; e < fd->info.num_env; ++e) total += fd->info.freq_res[e] ? fb->n_high : fb->n_low;
    // Checked before any value is stored: 5 envelopes of 48 bands give 240 and still pass.
    if (total > 240) return 0;
    fd->num_values = total;
    const bool balance = fd->coupling == 2;
    const int coarse = fd->amp_res;  // 1: 3.0 dB
    const SbrHuffmanTree* trees = balance ? (coarse ? t->env_bal_3_0dB : t->env_bal_1_5dB)
                                          : (coarse ? t->env_3_0dB : t->env_1_5dB);
    // The finer step doubles the range of the absolute start value, hence one more bit: 6 or 7
    // bits for levels, 5 or 6 for balance.
    const int start_bits = (balance ? 5 : 6) + (coarse ? 0 : 1);
    // Balance values are coded at half resolution, so a decoded 5 is stored as 10.
    const int shift = balance ? 1 : 0;
    int16_t* v = fd->env;
    for (int e = 0; e < fd->info.num_env; ++e) {
        const int n = fd->info.freq_res[e] ? fb->n_high : fb->n_low;
        for (int k = 0; k < n; ++k) {
            int32_t value;
            if (fd->df_env[e] == 0) {
                value = k == 0 ? static_cast<int32_t>(AacGetBits(r, start_bits)) : SbrHuffmanDecode(trees[1], r);
            } else {
                value = SbrHuffmanDecode(trees[0], r);
            }
            v[k] = AacSaturate16(static_cast<int64_t>(value) * (1 << shift));
        }
        v += n;
    }
    return 1;
}

// Unlike the envelopes, noise floors ignore amp_res: the 3.0 dB trees and a 5-bit start value
// serve in both cases. Row q starts at q * n_noise.
void ReadNoise(const SbrFreqBandData* fb, const SbrHuffmanTrees* t, SbrFrameData* fd, AacBitReader* r) {
    const bool balance = fd->coupling == 2;
    const int shift = balance ? 1 : 0;
    for (int q = 0; q < fd->info.num_noise; ++q) {
        for (int k = 0; k < fb->n_noise; ++k) {
            int32_t value;
            if (fd->df_noise[q] == 0) {
                value = k == 0 ? static_cast<int32_t>(AacGetBits(r, 5))
                               : SbrHuffmanDecode(balance ? t->env_bal_3_0dB[1] : t->env_3_0dB[1], r);
            } else {
                value = SbrHuffmanDecode(balance ? t->noise_bal_3_0dB : t->noise_3_0dB, r);
            }
            fd->noise[q * fb->n_noise + k] = static_cast<int16_t>(value * (1 << shift));
        }
    }
}

void ReadAddHarmonics(const SbrFreqBandData* fb, SbrFrameData* fd, AacBitReader* r) {
    // Cleared first so that a payload without the flags means no sinusoids, not those of the frame
    // before.
    memset(fd->add_harmonic, 0, sizeof(fd->add_harmonic));
    if (!AacGetBits(r, 1)) return;
    for (int k = 0; k < fb->n_high && k < 48; ++k) fd->add_harmonic[k] = static_cast<uint8_t>(AacGetBits(r, 1));
}

// sbr_extended_data: ps_data goes to the parametric-stereo parser when there is a state
// for it; every other extension (and ps_data without a state) is read past within the
// size it announces. A second ps_data, ps_data under a channel pair header, or ps_data
// that reads beyond the extension is a syntax error.
int ReadExtendedData(SbrHeaderData* h, AacBitReader* r, AacPsState* ps) {
    if (!AacGetBits(r, 1)) return 1;
    int32_t size = static_cast<int32_t>(AacGetBits(r, 4));
    // 15 is an escape: 15 followed by 10 gives 25 bytes, or 200 bits.
    if (size == 15) size += static_cast<int32_t>(AacGetBits(r, 8));
    int32_t bits = 8 * size;
    bool ps_seen = false;
    while (bits > 7) {
        const int id = static_cast<int>(AacGetBits(r, 2));
        bits -= 2;
        if (id == 2) {
            // Mode 4 has to pass as well, because an earlier ps_data under the same header has
            // already changed the mode from 1 to 4.
            if (ps_seen || (h->element_mode != 1 && h->element_mode != 4)) return 0;
            ps_seen = true;
            if (ps) {
                // ps_data for the parametric-stereo tool; reading past the extension
                // shows as a negative count below.
                bits -= AacPsReadData(ps, r, bits);
                h->element_mode = 4;
                continue;
            }
        }
        // Takes all whole bytes left, so nothing can follow a skipped extension. With 3 bytes, 24
        // bits less the id leave 22; 16 are skipped here and the last 6 after the loop.
        AacSkipBits(r, (bits >> 3) * 8);
        bits &= 7;
    }
    if (bits < 0) {
        h->error = 1;
        return 0;
    }
    AacSkipBits(r, bits);
    return 1;
}

// The check runs only on a grid that parsed; the readers that follow use its counts as loop
// bounds.
int ReadGridChecked(SbrFrameInfo* g, AacBitReader* r) {
    return SbrReadGrid(r, g) && SbrCheckFrameInfo(g);
}

}  // namespace

int SbrHuffmanDecode(SbrHuffmanTree tree, AacBitReader* r) {
    int node = 0;
    for (int step = 0; step < kMaxCodewordBits; ++step) {
        node = tree[node][AacGetBits(r, 1)];
        // Negative entries run from -128 to -1, so values span -64 to 63; an entry of -61 gives 3.
        if (node < 0) return node + 64;
    }
    return 0;
}

int SbrReadSingleChannelElement(SbrHeaderData* h, const SbrFreqBandData* fb, const SbrHuffmanTrees* t,
                                SbrFrameData* fd, AacBitReader* r, AacPsState* ps) {
    fd->coupling = 0;
    if (AacGetBits(r, 1)) AacGetBits(r, 4);
    if (!ReadGridChecked(&fd->info, r)) return 0;
    ReadDtdf(fd, r);
    // A first envelope coded along frequency needs nothing from the previous frame, so decoding
    // can recover from an error here.
    if (fd->df_env[0] == 0) h->error = 0;
    ReadInvf(fd, fb, r);
    if (!ReadEnvelope(h, fb, t, fd, r)) return 0;
    ReadNoise(fb, t, fd, r);
    ReadAddHarmonics(fb, fd, r);
    return ReadExtendedData(h, r, ps);
}

int SbrReadChannelPairElement(SbrHeaderData* h, const SbrFreqBandData* fb, const SbrHuffmanTrees* t,
                              SbrFrameData* fd0, SbrFrameData* fd1, AacBitReader* r) {
    if (AacGetBits(r, 1)) AacGetBits(r, 8);
    if (h->element_mode != 2) {
        h->status = 1;  // a channel pair under a single-channel header: pass-through
        return 0;
    }
    const bool coupled = AacGetBits(r, 1) != 0;
    fd0->coupling = coupled ? 1 : 0;
    // 2 marks the balance channel, which switches trees, start bits and scaling in ReadEnvelope
    // and ReadNoise.
    fd1->coupling = coupled ? 2 : 0;
    if (!ReadGridChecked(&fd0->info, r)) return 0;
    if (coupled) {
        // A coupled pair sends one grid for both channels, but the delta directions below are
        // still read for each.
        fd1->info = fd0->info;
    } else if (!ReadGridChecked(&fd1->info, r)) {
        return 0;
    }
    ReadDtdf(fd0, r);
    ReadDtdf(fd1, r);
    if (fd0->df_env[0] == 0 && fd1->df_env[0] == 0) h->error = 0;
    ReadInvf(fd0, fb, r);
    // The bit order differs: coupled channels send envelope and noise together, channel by
    // channel, while independent ones send both envelopes before both noise floors.
    if (coupled) {
        memcpy(fd1->invf, fd0->invf, sizeof(fd1->invf));
        if (!ReadEnvelope(h, fb, t, fd0, r)) return 0;
        ReadNoise(fb, t, fd0, r);
        if (!ReadEnvelope(h, fb, t, fd1, r)) return 0;
        ReadNoise(fb, t, fd1, r);
    } else {
        ReadInvf(fd1, fb, r);
        if (!ReadEnvelope(h, fb, t, fd0, r) || !ReadEnvelope(h, fb, t, fd1, r)) return 0;
        ReadNoise(fb, t, fd0, r);
        ReadNoise(fb, t, fd1, r);
    }
    ReadAddHarmonics(fb, fd0, r);
    ReadAddHarmonics(fb, fd1, r);
    // The mode is still 2 here, so ps_data is refused before the null state is looked at.
    return ReadExtendedData(h, r, nullptr);
}
