// ps_data: header, frame class and borders, IID and ICC data, the extension skipped.
#include "engine/audio/sbr/ps_bitstream.h"

namespace {

// Indexed by the 2-bit envelope code. Code 0 gives no envelopes: no deltas are read, yet the frame
// still counts as valid.
constexpr uint8_t kFixedEnvelopes[4] = {0, 1, 2, 4};

}  // namespace

int32_t AacPsReadData(AacPsState* ps, AacBitReader* r, int32_t bits_available) {
    if (ps == nullptr) return 0;
    const int32_t start = r->bits_left;
    // Without a header the enables and modes of the last one stay in force, so the mode check
    // below runs on every frame.
    if (AacGetBits(r, 1)) {
        ps->header_seen = 1;
        ps->enable_iid = static_cast<uint8_t>(AacGetBits(r, 1));
        if (ps->enable_iid) {
            int mode = static_cast<int>(AacGetBits(r, 3));
            // Modes 3 to 5 are modes 0 to 2 with the fine trees: 4 gives iid_fine 1 and iid_mode
            // 1, while 6 gives 3, which is refused below.
            ps->iid_fine = mode > 2 ? 1 : 0;
            ps->iid_mode = static_cast<uint8_t>(mode > 2 ? mode - 3 : mode);
        }
        ps->enable_icc = static_cast<uint8_t>(AacGetBits(r, 1));
        if (ps->enable_icc) {
            int mode = static_cast<int>(AacGetBits(r, 3));
            ps->icc_mode = static_cast<uint8_t>(mode > 2 ? mode - 3 : mode);
        }
        ps->enable_ext = static_cast<uint8_t>(AacGetBits(r, 1));
    }
    if ((ps->enable_iid && ps->iid_mode > 2) || (ps->enable_icc && ps->icc_mode > 2)) {
        // Reserved modes: nothing of this frame can be decoded.
        ps->data_valid = 0;
        // With 100 bits available and 8 read, 92 are skipped. A negative rest means the read
        // already ran past the end, so nothing more is skipped.
        const int32_t rest = bits_available - (start - r->bits_left);
        if (rest > 0) AacSkipBits(r, rest);
        return bits_available;
    }
    ps->frame_class = static_cast<uint8_t>(AacGetBits(r, 1));
    if (ps->frame_class) {
        ps->num_env = static_cast<uint8_t>(AacGetBits(r, 2) + 1);
        // Borders are stored from index 1 and run from 1 to 32; the fixed class leaves the array
        // untouched.
        for (int e = 1; e <= ps->num_env; ++e) ps->border[e] = static_cast<uint8_t>(AacGetBits(r, 5) + 1);
    } else {
        ps->num_env = kFixedEnvelopes[AacGetBits(r, 2)];
    }
    if (ps->enable_iid) {
        const SbrHuffmanTree* trees = ps->iid_fine ? kAacPsHuffmanTrees.iid_fine : kAacPsHuffmanTrees.iid_coarse;
        for (int e = 0; e < ps->num_env; ++e) {
            ps->iid_dt[e] = static_cast<uint8_t>(AacGetBits(r, 1));
            // A set flag means time direction, which is tree 0, hence the inverted index.
            SbrHuffmanTree tree = trees[ps->iid_dt[e] ? 0 : 1];
            for (int b = 0; b < kAacPsParamCount[ps->iid_mode]; ++b)
                ps->iid[e][b] = static_cast<int8_t>(SbrHuffmanDecode(tree, r));
        }
    }
    if (ps->enable_icc) {
        for (int e = 0; e < ps->num_env; ++e) {
            ps->icc_dt[e] = static_cast<uint8_t>(AacGetBits(r, 1));
            SbrHuffmanTree tree = kAacPsHuffmanTrees.icc[ps->icc_dt[e] ? 0 : 1];
            for (int b = 0; b < kAacPsParamCount[ps->icc_mode]; ++b)
                ps->icc[e][b] = static_cast<int8_t>(SbrHuffmanDecode(tree, r));
        }
    }
    if (ps->enable_ext) {
        // The IPD/OPD extension, which the baseline tool does not use: skipped by size.
        int32_t count = static_cast<int32_t>(AacGetBits(r, 4));
        // 15 is an escape: a further byte is added, so the size reaches at most 270 bytes.
        if (count == 15) count += static_cast<int32_t>(AacGetBits(r, 8));
        AacSkipBits(r, 8 * count);
    }
    ps->data_valid = 1;
    return start - r->bits_left;
}
