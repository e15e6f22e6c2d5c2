/*
 * Generates random but repeatable MPEG-4 Part 2 streams with data-partitioned packets, together
 * with the pictures they should decode to and the bit positions of each packet's partitions. One
 * writer emits the layer header and then the VOPs, packet by packet. The choices for a macroblock
 * are drawn from a seeded sequence, and the same coefficient events are both written as bits and
 * reconstructed into the current picture. That picture becomes the reference of the next VOP, so
 * VOPs must be written in order, starting with an intra one. From the first S-VOP on, bits are
 * still produced but no pictures are stored.
 */
#include "tests/video/mpeg4/mp4v_rvlc_writer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "engine/video/mpeg4/mp4v_kernels.h"
#include "engine/video/mpeg4/mp4v_tables.h"

namespace mp4vtest {

namespace {

// WritePacket puts one of these after the first partition: the DC marker in I-VOPs, the motion
// marker in P- and S-VOPs.
constexpr uint32_t kDcMarker = 0x6b001;      // 19 bits
constexpr uint32_t kMotionMarker = 0x1f001;  // 17 bits
// Tied to kTimeBits: increments run from 0 to 24, which needs 5 bits. Changing one means changing
// the other.
constexpr int kTimeResolution = 25;
constexpr int kTimeBits = 5;                 // bits of vop_time_increment at 25 Hz

// Bit buffer filled from the most significant bit of each byte. Packets are built in several of
// these and joined with Append, since a partition rarely ends on a byte boundary.
class BitWriter {
public:
    void Put(uint32_t value, int n) {
        // Writes the low n bits, highest first. Higher bits of value are dropped, and n == 0
        // writes nothing, which the resync header relies on least of all: with one macroblock
        // there is no second packet.
        for (int i = n - 1; i >= 0; --i)
            Bit((value >> i) & 1);
    }
    void Bit(uint32_t bit) {
        // A byte is added just before its first bit, so bytes_ covers exactly the bits written.
        // The unused low bits of the last byte stay 0.
        if ((count_ & 7) == 0)
            bytes_.push_back(0);
        if (bit)
            bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80 >> (count_ & 7)));
        count_++;
    }
    void PutText(const char* bits) {
        for (; *bits; ++bits)
            Bit(*bits == '1');
    }
    void Append(const BitWriter& other) {
        for (size_t i = 0; i < other.count_; ++i)
            Bit((other.bytes_[i >> 3] >> (7 - (i & 7))) & 1);
    }
    // Stuffing to the next byte boundary: a 0 and then 1s (a whole byte when aligned).
    void Stuff() {
        Bit(0);
        // With 13 bits written, the 0 above makes 14 and two 1s reach 16. With 16 written, the 0
        // opens a new byte and seven 1s fill it.
        while (count_ & 7)
            Bit(1);
    }
    // Does no alignment of its own: the caller must be on a byte boundary, which WriteVol and
    // WriteVop ensure by ending with Stuff.
    void StartCode(uint8_t code) {
        Put(0x000001, 24);
        Put(code, 8);
    }
    size_t Count() const { return count_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

// Xorshift generator behind every choice in the stream. The draws form one sequence, so adding,
// removing or reordering a draw changes the rest of the stream for the same seed.
class Random {
public:
    // Xorshift can't leave a state of 0; the + 1 gives seed 0 a state of 1.
    explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // n must be positive, as it is the divisor. The result runs from 0 to n - 1, while Range
    // includes both of its ends.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    int Range(int lo, int hi) { return lo + Below(hi - lo + 1); }

private:
    uint32_t state_;
};

// Linear search for the codeword of value. Callers hand the result straight to PutText, which
// dereferences it, so the value must be in the table.
const char* CodeBits(const Mp4vCode* codes, size_t n, int value) {
    for (size_t i = 0; i < n; ++i)
        if (codes[i].value == value)
            return codes[i].bits;
    return nullptr;
}

// Length of the reversible codeword of value c: the one length at which its bits end where
// the termination rule says.
int RvlcLength(int c) {
    for (int len = 1; len <= 15; ++len) {
        // Skips lengths too short to hold c. Leading zeros belong to a codeword, so the search
        // goes on past the shortest length that fits.
        if (len < 15 && (c >> len) != 0)
            continue;
        std::string s;
        for (int i = len - 1; i >= 0; --i)
            s.push_back(((c >> i) & 1) ? '1' : '0');
        int end = 0;
        // A codeword starting with 1 ends one bit after its second 1: 6 is 110, with the second 1
        // at index 1, so end is 3 and matches length 3.
        if (s[0] == '1') {
            const size_t next = s.find('1', 1);
            end = next == std::string::npos ? 0 : static_cast<int>(next) + 2;
        } else {
            // A codeword starting with 0 ends one bit after its third 0. For c = 1, lengths 1 to 3
            // fail, then 0001 has its third 0 at index 2, giving end 4.
            int zeros = 0;
            for (int i = 1; i < len && end == 0; ++i)
                if (s[static_cast<size_t>(i)] == '0' && ++zeros == 2)
                    end = i + 2;
        }
        if (end == len)
            return len;
    }
    return 0;
}

// One coefficient: run zeros in scan order, then level; last marks the final one of the block. The
// row serves the choice of events only, because PutEvents looks the event up again.
struct Event {
    int last;
    int run;
    int level;      // signed
    int row;        // codeword row, -1 for the escape
};

inline int Clip(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
inline int Saturate(int v) {
    return Clip(v, -2048, 2047);
}
// The level must not be 0, since the formula would still return the odd offset. The offset is qp
// when qp is odd and qp - 1 when even: level -3 at qp 6 gives -(36 + 5) = -41.
inline int DequantH263(int level, int qp) {
    const int mag = level < 0 ? -level : level;
    const int f = 2 * qp * mag + ((qp - 1) | 1);
    return Saturate(level < 0 ? -f : f);
}
inline int Median(int a, int b, int c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// One picture being written and the decoder state its macroblocks leave behind.
struct PictureState {
    int mbw, mbh, w, h;
    std::vector<uint8_t> y, u, v;
    std::vector<int> type;          // per macroblock: -2 not yet decoded, -1 skipped, 0/1 inter, 3/4 intra
    std::vector<int> qp;
    std::vector<int> mv;            // per macroblock x, y
    std::vector<int> dc;            // per macroblock six dequantised DCs
    // These are quantised levels after prediction, unlike dc, so a neighbour with another QP has
    // to rescale them.
    std::vector<int16_t> ac;        // per macroblock and block: first row [0..7], column [8..15]
};

class Writer {
public:
    // Sorts the codeword rows into pools by kind and last flag. BlockEvents takes rows from the
    // pools first, so that rare codewords get used as well as common ones.
    explicit Writer(const RvlcWriterOptions& o) : o_(o), rng_(o.seed) {
        const auto& rows = RvlcCodewords();
        for (int kind = 0; kind < 2; ++kind) {
            for (size_t r = 0; r < rows.size(); ++r) {
                ((rows[r].event[kind] >> 6) & 1 ? lastPool_ : notLastPool_)[kind].push_back(static_cast<int>(r));
                // Filled in row order, so the position at which PutEvents finds an event is also
                // its row.
                byEvent_[kind].push_back(rows[r].event[kind]);
            }
            // Spend the long-run codewords early, while blocks are still empty.
            Shuffle(&notLastPool_[kind]);
            Shuffle(&lastPool_[kind]);
        }
        out_.intraUses.assign(rows.size(), 0);
        out_.interUses.assign(rows.size(), 0);
        cur_.mbw = ref_.mbw = o.mbw;
        cur_.mbh = ref_.mbh = o.mbh;
        cur_.w = ref_.w = 16 * o.mbw;
        cur_.h = ref_.h = 16 * o.mbh;
        out_.width = cur_.w;
        out_.height = cur_.h;
    }

    // Any letter other than P or S gives an I-VOP. The string must not start with P or S, because
    // there is no reference picture yet.
    RvlcStream Write() {
        WriteVol();
        const int n = static_cast<int>(std::strlen(o_.vopTypes));
        for (int i = 0; i < n; ++i)
            WriteVop(i, o_.vopTypes[i] == 'P' ? 1 : (o_.vopTypes[i] == 'S' ? 3 : 0));
        out_.vops = n;
        out_.bytes = bits_.Bytes();
        return out_;
    }

private:
    void Shuffle(std::deque<int>* d) {
        // Fisher-Yates shuffle: slot i - 1 swaps with a random slot at or below it, so each row
        // stays in the pool exactly once.
        for (size_t i = d->size(); i > 1; --i)
            std::swap((*d)[i - 1], (*d)[static_cast<size_t>(rng_.Below(static_cast<int>(i)))]);
    }

    void WriteVol() {
        BitWriter& b = bits_;
        b.StartCode(0x00);          // video_object_start_code
        b.StartCode(0x20);          // video_object_layer_start_code
        const bool gmc = o_.spritePoints >= 0;
        b.Put(0, 1);                // random_accessible_vol
        if (gmc) {
            b.Put(0x11, 8);         // video_object_type_indication: Advanced Simple
            b.Put(1, 1);            // is_object_layer_identifier
            // Version 2 changes the syntax that follows: sprite_enable takes two bits, and
            // quarter_sample, newpred_enable and reduced_resolution_vop_enable are present.
            b.Put(2, 4);            // video_object_layer_verid
            b.Put(1, 3);            // video_object_layer_priority
        } else {
            b.Put(1, 8);            // video_object_type_indication: simple
            b.Put(0, 1);            // is_object_layer_identifier
        }
        b.Put(1, 4);                // aspect_ratio_info: square
        b.Put(0, 1);                // vol_control_parameters
        b.Put(0, 2);                // rectangular
        b.Put(1, 1);
        b.Put(kTimeResolution, 16);
        b.Put(1, 1);
        b.Put(0, 1);                // fixed_vop_rate
        b.Put(1, 1);
        b.Put(static_cast<uint32_t>(cur_.w), 13);
        b.Put(1, 1);
        b.Put(static_cast<uint32_t>(cur_.h), 13);
        b.Put(1, 1);
        b.Put(0, 1);                // interlaced
        b.Put(1, 1);                // obmc_disable
        if (gmc) {
            b.Put(2, 2);            // sprite_enable: GMC
            b.Put(static_cast<uint32_t>(o_.spritePoints), 6);
            b.Put(static_cast<uint32_t>(o_.spriteAccuracy), 2);
            b.Put(0, 1);            // sprite_brightness_change
        } else {
            b.Put(0, 1);            // sprite_enable
        }
        b.Put(0, 1);                // not_8_bit
        b.Put(0, 1);                // quant_type: H.263
        if (gmc)
            b.Put(0, 1);            // quarter_sample
        b.Put(1, 1);                // complexity_estimation_disable
        b.Put(0, 1);                // resync_marker_disable
        b.Put(1, 1);                // data_partitioned
        // Must agree with the branch PutEvents takes, which tests the same option.
        b.Put(o_.reversibleVlc ? 1 : 0, 1);
        if (gmc)
            b.Put(0, 2);            // newpred_enable, reduced_resolution_vop_enable
        b.Put(0, 1);                // scalability
        b.Stuff();
    }

    // warping_mv_code: dmv_length, dmv_code (negative values as value + 2^length - 1) and
    // a marker bit.
    void PutWarpingMv(int d) {
        // Codes of dmv_length, indexed by the number of magnitude bits. WriteVop draws components
        // from -12 to 12, so lengths up to 4 occur.
        static const char* const kLength[] = {"00", "010", "011", "100", "101", "110", "1110", "11110"};
        int length = 0;
        for (int m = d < 0 ? -d : d; m; m >>= 1)
            length++;
        bits_.PutText(kLength[length]);
        // A length of 0 sends no dmv_code. Otherwise 5 goes out as 101, and -5 as -5 + 8 - 1 = 2,
        // or 010; the leading bit tells the sign.
        if (length)
            bits_.Put(static_cast<uint32_t>(d > 0 ? d : d + (1 << length) - 1), length);
        bits_.Bit(1);
    }

    // vopType 0 I, 1 P, 3 S.
    void WriteVop(int index, int vopType) {
        const bool pvop = vopType != 0;
        const int mbCount = o_.mbw * o_.mbh;
        // Unless told otherwise, even VOPs send the intra DCs with the DC VLC, odd ones as
        // the first event of each block.
        const int dcThr = o_.intraDcVlcThr >= 0 ? o_.intraDcVlcThr : (index % 2 == 0 ? 0 : 7);
        // WritePacket uses the DC VLC when qp < dcLimit_. A threshold of 0 lets every QP pass, and
        // any other value none.
        dcLimit_ = dcThr == 0 ? 32 : 0;
        // Changes every two VOPs: 0 for indices 0 and 1, then 1 for 2 and 3. It must be the value
        // Predict uses, hence the copy in rounding_.
        const int rounding = (index / 2) & 1;
        int quant = 3 + index % 4;
        BitWriter& b = bits_;
        b.StartCode(0xB6);
        b.Put(static_cast<uint32_t>(vopType), 2);
        b.Put(0, 1);                // modulo_time_base
        b.Put(1, 1);
        b.Put(static_cast<uint32_t>(index % kTimeResolution), kTimeBits);
        b.Put(1, 1);
        b.Put(1, 1);                // vop_coded
        if (pvop)
            b.Put(static_cast<uint32_t>(rounding), 1);
        b.Put(static_cast<uint32_t>(dcThr), 3);
        if (vopType == 3) {
            // sprite_trajectory: du, dv of each warping point (half samples).
            for (int i = 0; i < o_.spritePoints; ++i) {
                PutWarpingMv(rng_.Range(-12, 12));
                PutWarpingMv(rng_.Range(-12, 12));
            }
            // Warped prediction isn't computed here, so from this VOP on the samples in cur_ no
            // longer match the stream. The flag stays off, since later P-VOPs predict from those
            // samples.
            modelled_ = false;
        }
        b.Put(static_cast<uint32_t>(quant), 5);
        if (pvop)
            b.Put(1, 3);            // vop_fcode_forward
        rounding_ = rounding;

        // Must happen before cur_ is cleared. On the first VOP the planes copied here are still
        // empty, so that VOP can't use inter prediction.
        ref_ = cur_;
        cur_.y.assign(static_cast<size_t>(cur_.w * cur_.h), 0);
        cur_.u.assign(static_cast<size_t>(cur_.w * cur_.h / 4), 0);
        cur_.v = cur_.u;
        // Clearing the side data keeps the previous picture out of prediction. The zero vectors
        // also serve PredictMv for macroblocks that set none, such as skipped and intra ones.
        cur_.type.assign(static_cast<size_t>(mbCount), -2);
        cur_.qp.assign(static_cast<size_t>(mbCount), 0);
        cur_.mv.assign(static_cast<size_t>(2 * mbCount), 0);
        cur_.dc.assign(static_cast<size_t>(6 * mbCount), 0);
        cur_.ac.assign(static_cast<size_t>(6 * 16 * mbCount), 0);

        std::vector<RvlcPacket> packets;
        int numberBits = 0;
        // Width of macroblock_number, enough for the highest index: 99 macroblocks have 98 as the
        // last, which takes 7 bits.
        for (int m = mbCount - 1; m; m >>= 1)
            numberBits++;
        // Needs mbsPerPacket above 0 to advance. The first packet has no header of its own and
        // uses the VOP's quantiser.
        for (int first = 0; first < mbCount; first += o_.mbsPerPacket) {
            if (first > 0) {
                b.Stuff();
                b.Put(1, 17);       // resync marker: 16 zeros and a 1 (I, and P with fcode 1)
                b.Put(static_cast<uint32_t>(first), numberBits);   // macroblock_number
                // Replaces whatever quantiser the previous packet ended with, so a packet can be
                // decoded without the one before it.
                quant = 2 + rng_.Below(10);
                b.Put(static_cast<uint32_t>(quant), 5);
                b.Put(0, 1);        // header_extension_code
            }
            RvlcPacket p;
            p.firstMb = first;
            p.mbCount = std::min(o_.mbsPerPacket, mbCount - first);
            WritePacket(&p, vopType, &quant);
            packets.push_back(p);
        }
        b.Stuff();
        // Packets are recorded for every VOP, pictures only while they are modelled, so the two
        // lists differ in length once an S-VOP has been written.
        out_.packets.push_back(packets);
        if (!modelled_)
            return;
        RvlcPlanes pic;
        pic.y = cur_.y;
        pic.u = cur_.u;
        pic.v = cur_.v;
        out_.pictures.push_back(pic);
    }

    // Events of one block of `kind` (1 intra) starting at scan index `start`. Escaped levels
    // stay below 61, so that with QP up to 14 no coefficient reaches the 12-bit saturation
    // limit (which FFmpeg's decoder does not apply).
    std::vector<Event> BlockEvents(int kind, int start) {
        std::vector<Event> ev;
        // Scan position of the next coefficient. An event with run r puts its level at index + r
        // and moves index to index + r + 1.
        int index = start;
        const int extra = rng_.Below(4);
        for (int i = 0; i < extra; ++i) {
            Event e{};
            if (rng_.Below(10) == 0) {
                e = Event{0, rng_.Below(4), rng_.Range(28, 60), -1};
            } else if (!notLastPool_[kind].empty()) {
                // Looks at the front row without removing it. If its run doesn't fit, the row
                // stays for a later block and this block goes on to its closing event.
                e = FromRow(kind, notLastPool_[kind].front());
                if (index + e.run + 1 > 63)
                    break;
                notLastPool_[kind].pop_front();
            } else {
                // Once the pool is empty, rows repeat at random. The limit 62 - index keeps a
                // position free for the closing event.
                e = RandomRow(kind, 0, 62 - index);
                if (e.row < 0)
                    break;
            }
            // Also covers the escape drawn above. After it index is at most 63, so an event with
            // run 0 still fits.
            if (index + e.run + 1 > 63)
                break;
            index += e.run + 1;
            ev.push_back(e);
        }
        Event close{};
        if (rng_.Below(10) == 0) {
            // Bounding the run by 64 - index keeps the level at position 63 or below. At index 62,
            // for example, the run is 0 or 1.
            close = Event{1, rng_.Below(std::min(4, 64 - index)), rng_.Range(28, 60), -1};
        } else {
            close.row = -1;
            // Takes the first row that fits rather than just the front one, so a long run at the
            // front doesn't block the pool.
            for (size_t k = 0; k < lastPool_[kind].size(); ++k) {
                const Event e = FromRow(kind, lastPool_[kind][k]);
                if (index + e.run <= 63) {
                    close = e;
                    lastPool_[kind].erase(lastPool_[kind].begin() + static_cast<long>(k));
                    break;
                }
            }
            if (close.row < 0)
                close = RandomRow(kind, 1, 63 - index);
            // Last resort when no table row fits: an escape with run 0. A block must end with a
            // last event, as the decoder has no other sign of its end.
            if (close.row < 0)
                close = Event{1, 0, rng_.Range(28, 60), -1};
        }
        ev.push_back(close);
        // Table rows hold magnitudes, so the sign is drawn here, for escapes too.
        for (Event& e : ev) {
            if (rng_.Below(2))
                e.level = -e.level;
        }
        return ev;
    }

    Event FromRow(int kind, int row) const {
        const int p = RvlcCodewords()[static_cast<size_t>(row)].event[kind];
        return Event{(p >> 6) & 1, p & 63, p >> 7, row};
    }

    // A random table event with the given last whose run is at most maxRun; row -1 if none.
    Event RandomRow(int kind, int last, int maxRun) {
        const auto& rows = RvlcCodewords();
        for (int tries = 0; tries < 64; ++tries) {
            const Event e = FromRow(kind, rng_.Below(static_cast<int>(rows.size())));
            // Runs above 6 pass about one time in four, which leaves more room in the block for
            // further events.
            if (e.last == last && e.run <= maxRun && (e.run <= 6 || rng_.Below(4) == 0))
                return e;
        }
        // Just row -1 matters here: both uses in BlockEvents discard the rest.
        return Event{last, 0, 1, -1};
    }

    // Events with the ordinary VLC table of `kind`, or the third escape (fixed length).
    void PutVlcEvents(BitWriter* w, int kind, const std::vector<Event>& ev) {
        const Mp4vTcoefEvent* table = kind ? kMp4vTcoefIntra : kMp4vTcoefInter;
        for (const Event& e : ev) {
            const int mag = e.level < 0 ? -e.level : e.level;
            int row = -1;
            // The table lists magnitudes, and the sign follows the codeword as a separate bit.
            for (int i = 0; i < kMp4vTcoefCount && row < 0; ++i)
                if (table[i].last == e.last && table[i].run == e.run && table[i].level == mag)
                    row = i;
            if (row >= 0) {
                w->PutText(kMp4vTcoefBits[row]);
                w->Bit(e.level < 0);
                continue;
            }
            w->PutText(kMp4vTcoefEscapeBits);
            w->Put(3, 2);
            w->Bit(static_cast<uint32_t>(e.last));
            w->Put(static_cast<uint32_t>(e.run), 6);
            w->Bit(1);
            // Signed level in 12-bit two's complement, so no sign bit follows: -30 becomes 0xfe2.
            // The reversible escape sends magnitude and sign instead.
            w->Put(static_cast<uint32_t>(e.level) & 0xfff, 12);
            w->Bit(1);
            out_.escapes++;
            if (e.last)
                out_.lastEscapes++;
        }
    }

    void PutEvents(BitWriter* w, int kind, const std::vector<Event>& ev) {
        if (!o_.reversibleVlc) {
            PutVlcEvents(w, kind, ev);
            return;
        }
        for (const Event& e : ev) {
            const int mag = e.level < 0 ? -e.level : e.level;
            // Same packing as the rows that FromRow takes apart: run in bits 0 to 5, last in bit
            // 6, magnitude above. Run 2, last 1 and magnitude 3 give 2 + 64 + 384 = 450.
            const int packed = e.run | e.last << 6 | mag << 7;
            int row = -1;
            if (mag < 128) {
                const auto& table = byEvent_[kind];
                const auto at = std::find(table.begin(), table.end(), packed);
                if (at != table.end())
                    row = static_cast<int>(at - table.begin());
            }
            if (row >= 0) {
                const RvlcCodeword& c = RvlcCodewords()[static_cast<size_t>(row)];
                w->Put(static_cast<uint32_t>(c.value), c.length);
                w->Bit(e.level < 0);
                (kind ? out_.intraUses : out_.interUses)[static_cast<size_t>(row)]++;
            } else {
                // Escape: 0000, 1, last, run, marker, level magnitude (11), marker, 0000 and
                // the sign.
                w->Put(0, 4);
                w->Bit(1);
                w->Bit(static_cast<uint32_t>(e.last));
                w->Put(static_cast<uint32_t>(e.run), 6);
                w->Bit(1);
                w->Put(static_cast<uint32_t>(mag), 11);
                w->Bit(1);
                // The zeros at the end mirror those at the start, so a decoder reading the packet
                // backwards also recognises an escape.
                w->Put(0, 4);
                w->Bit(e.level < 0);
                out_.escapes++;
                if (e.last)
                    out_.lastEscapes++;
            }
        }
    }

    // Whether macroblock m of the current picture may be predicted from by macroblock n.
    bool Usable(int m, int n, int packetStart, bool needIntra) const {
        // The type of n isn't set while its blocks are being built, so its own earlier blocks have
        // to be accepted before the type test.
        if (m == n)
            return true;
        // Prediction stays inside the packet, which keeps packets independent of each other.
        if (m < packetStart || m >= n)
            return false;
        return !needIntra || cur_.type[static_cast<size_t>(m)] >= 3;
    }

    // Intra macroblock n: chooses the events of its six blocks (appended to `texture`),
    // the DC differentials (to `dcs`, when the DC VLC is in use), reconstructs it, and
    // returns its coded block pattern.
    int IntraMb(int n, int packetStart, int qp, bool useDcVlc, bool acPred, BitWriter* dcOut, BitWriter* texture) {
        const int mbx = n % o_.mbw, mby = n / o_.mbw;
        int cbp = 0;
        for (int b = 0; b < 6; ++b) {
            const bool luma = b < 4;
            // Neighbour blocks: left, top-left, top as (macroblock, block).
            int nb[3][2];
            if (luma) {
                // Works on a grid of 8x8 blocks, two per macroblock each way. With mbw 2, block 0
                // of macroblock 3 is at (2, 2); its left neighbour (1, 2) is block 1 of macroblock
                // 2.
                const int bx = 2 * mbx + (b & 1), by = 2 * mby + (b >> 1);
                const int pos[3][2] = {{bx - 1, by}, {bx - 1, by - 1}, {bx, by - 1}};
                for (int i = 0; i < 3; ++i) {
                    if (pos[i][0] < 0 || pos[i][1] < 0) {
                        nb[i][0] = -1;
                        continue;
                    }
                    nb[i][0] = (pos[i][1] >> 1) * o_.mbw + (pos[i][0] >> 1);
                    nb[i][1] = (pos[i][0] & 1) + 2 * (pos[i][1] & 1);
                }
            } else {
                const int pos[3][2] = {{mbx - 1, mby}, {mbx - 1, mby - 1}, {mbx, mby - 1}};
                for (int i = 0; i < 3; ++i) {
                    nb[i][0] = pos[i][0] < 0 || pos[i][1] < 0 ? -1 : pos[i][1] * o_.mbw + pos[i][0];
                    nb[i][1] = b;
                }
            }
            bool avail[3];
            int f[3];
            for (int i = 0; i < 3; ++i) {
                avail[i] = nb[i][0] >= 0 && Usable(nb[i][0], n, packetStart, true);
                // A neighbour that can't be used counts as 1024, the DC of a flat block of value
                // 128.
                f[i] = avail[i] ? cur_.dc[static_cast<size_t>(6 * nb[i][0] + nb[i][1])] : 1024;
            }
            const int dcs = luma ? kMp4vDcScalerLuma[qp] : kMp4vDcScalerChroma[qp];
            // The smaller gradient decides: with left 800, top-left 800 and top 1200, 0 < 400
            // selects the top block. A tie selects the left.
            const bool fromTop = std::abs(f[0] - f[1]) < std::abs(f[1] - f[2]);
            const int pv = fromTop ? f[2] : f[0];
            // Divides with rounding to nearest, halves away from zero; negative values are
            // mirrored because integer division truncates towards zero.
            const int predDc = pv >= 0 ? (pv + dcs / 2) / dcs : -((-pv + dcs / 2) / dcs);

            int diff = 0;
            if (useDcVlc) {
                const int px = 16 * mbx + (luma ? 8 * (b & 1) : 0), py = 16 * mby + (luma ? 8 * (b >> 1) : 0);
                // Target brightness from 40 to 209, varying with position, picture and block. A
                // flat block of that value has a DC of eight times as much, hence mean * 8 below.
                const int mean = 40 + (px * 3 + py * 2 + 23 * static_cast<int>(out_.pictures.size()) + 17 * b) % 170;
                // The clip keeps the size at 8 bits or less; a larger size would need a marker
                // bit, which PutDc doesn't write.
                diff = Clip(mean * 8 / dcs - predDc, -255, 255);
                PutDc(dcOut, diff, !luma);
            }
            int16_t levels[64] = {};
            int blk[64] = {};
            // The scan follows the flag and the direction even when the chosen neighbour is
            // unavailable and no AC prediction is added.
            const uint8_t* scan = !acPred ? kMp4vZigzag : (fromTop ? kMp4vAltHorizontal : kMp4vAltVertical);
            // One block in six gets no events. It still has its DC, and its AC levels can still
            // come from prediction.
            if (rng_.Below(6) != 0) {
                cbp |= 32 >> b;
                const std::vector<Event> ev = BlockEvents(1, useDcVlc ? 1 : 0);
                PutEvents(texture, 1, ev);
                int index = useDcVlc ? 1 : 0;
                for (const Event& e : ev) {
                    index += e.run;
                    const int p = scan[index++];
                    levels[p] = static_cast<int16_t>(Clip(e.level, -2048, 2047));
                    // Position 0 is left out because the DC has its own scaler and is set after
                    // prediction.
                    if (p != 0)
                        blk[p] = DequantH263(levels[p], qp);
                }
            }
            // At most one of the first two terms is nonzero: with the DC VLC the events start at
            // position 1, and without it diff stays 0.
            const int dcLevel = levels[0] + diff + predDc;
            blk[0] = Saturate(dcLevel * dcs);
            cur_.dc[static_cast<size_t>(6 * n + b)] = blk[0];
            const int dir = fromTop ? 2 : 0;
            if (acPred && avail[dir]) {
                const int nmb = nb[dir][0];
                const int16_t* store = &cur_.ac[static_cast<size_t>((6 * nmb + nb[dir][1]) * 16)];
                // cur_.qp of this macroblock is stored after the loop, so a neighbour block within
                // it must use qp directly.
                const int qpn = nmb == n ? qp : cur_.qp[static_cast<size_t>(nmb)];
                for (int i = 1; i < 8; ++i) {
                    const int p = fromTop ? i : 8 * i;
                    int pr = fromTop ? store[i] : store[8 + i];
                    if (qpn != qp && pr != 0) {
                        // Rescales the neighbour's level to this quantiser: -5 at qpn 8 with qp 6
                        // gives (40 + 3) / 6 = 7, so -7.
                        const int mag = (std::abs(pr) * qpn + qp / 2) / qp;
                        pr = pr < 0 ? -mag : mag;
                    }
                    const int v = Clip(levels[p] + pr, -2048, 2047);
                    levels[p] = static_cast<int16_t>(v);
                    // A level and its prediction can cancel out, and DequantH263 would turn that 0
                    // into a nonzero coefficient.
                    blk[p] = v == 0 ? 0 : DequantH263(v, qp);
                }
            }
            // Stores the levels after prediction, so a later block predicts from the full values
            // and not from the transmitted differences.
            int16_t* own = &cur_.ac[static_cast<size_t>((6 * n + b) * 16)];
            for (int i = 0; i < 8; ++i) {
                own[i] = levels[i];
                own[8 + i] = levels[8 * i];
            }
            int16_t coeffs[64];
            for (int i = 0; i < 64; ++i)
                coeffs[i] = static_cast<int16_t>(blk[i]);
            int stride = 0;
            uint8_t* dst = BlockAt(&cur_, n, b, &stride);
            Mp4vIdctPutRef(dst, coeffs, stride, ~0u);
        }
        cur_.qp[static_cast<size_t>(n)] = qp;
        return cbp;
    }

    void PutDc(BitWriter* w, int diff, bool chroma) {
        int size = 0;
        // size is the bit length of the magnitude, and 0 for no difference, in which case the size
        // code stands alone.
        for (int m = diff < 0 ? -diff : diff; m; m >>= 1)
            size++;
        w->PutText(CodeBits(chroma ? kMp4vDcSizeChromaCodes : kMp4vDcSizeLumaCodes, 10, size));
        if (size) {
            // Negative values are offset so that their top bit is 0: -3 has size 2 and is sent as
            // -3 + 4 - 1 = 0, or 00.
            const int bits = diff > 0 ? diff : diff + (1 << size) - 1;
            w->Put(static_cast<uint32_t>(bits), size);
        }
    }

    static uint8_t* BlockAt(PictureState* s, int n, int b, int* stride) {
        // Blocks 0 to 3 are the luma quarters in raster order, 4 is u and 5 is v. The stride
        // returned is that of the chosen plane.
        const int mbx = n % s->mbw, mby = n / s->mbw;
        if (b < 4) {
            *stride = s->w;
            return s->y.data() + (16 * mby + 8 * (b >> 1)) * s->w + 16 * mbx + 8 * (b & 1);
        }
        *stride = s->w / 2;
        uint8_t* plane = b == 4 ? s->u.data() : s->v.data();
        return plane + 8 * mby * (s->w / 2) + 8 * mbx;
    }

    // Half-sample prediction of a size x size block at (x, y) + vector from a plane whose
    // samples outside are those of its nearest edge.
    void Predict(const std::vector<uint8_t>& plane, int pw, int ph, int x, int y, int vx, int vy, int size,
                 uint8_t* out) const {
        // Vectors are in half samples. The shift rounds down, so -3 splits into -2 whole samples
        // plus a half, which is -1.5.
        const int ix = x + (vx >> 1), iy = y + (vy >> 1), hx = vx & 1, hy = vy & 1;
        auto at = [&](int xx, int yy) {
            return static_cast<int>(plane[static_cast<size_t>(Clip(yy, 0, ph - 1) * pw + Clip(xx, 0, pw - 1))]);
        };
        for (int r = 0; r < size; ++r) {
            for (int c = 0; c < size; ++c) {
                const int a = at(ix + c, iy + r), bb = at(ix + c + 1, iy + r);
                const int cc = at(ix + c, iy + r + 1), d = at(ix + c + 1, iy + r + 1);
                // rounding_ lowers the bias by one: the mean of 10 and 11 is 11 when it is 0, and
                // 10 when it is 1. It must match the bit sent in the VOP header.
                int v = a;
                if (hx && hy)
                    v = (a + bb + cc + d + 2 - rounding_) >> 2;
                else if (hx)
                    v = (a + bb + 1 - rounding_) >> 1;
                else if (hy)
                    v = (a + cc + 1 - rounding_) >> 1;
                out[r * size + c] = static_cast<uint8_t>(v);
            }
        }
    }

    // Inter macroblock n with vector (vx, vy): prediction plus the residual of the blocks
    // it codes; returns the coded block pattern.
    int InterMb(int n, int qp, int vx, int vy, BitWriter* texture) {
        const int mbx = n % o_.mbw, mby = n / o_.mbw;
        uint8_t pred[6][64];
        uint8_t luma[256];
        Predict(ref_.y, ref_.w, ref_.h, 16 * mbx, 16 * mby, vx, vy, 16, luma);
        for (int b = 0; b < 4; ++b)
            for (int r = 0; r < 8; ++r)
                std::memcpy(pred[b] + 8 * r, luma + (8 * (b >> 1) + r) * 16 + 8 * (b & 1), 8);
        // The luma vector halved for chroma, with quarter positions moved to the half sample: 5
        // gives 2 | 1 = 3, 4 gives 2, and -3 gives -2 | 1 = -1.
        const int cx = (vx >> 1) | (vx & 1), cy = (vy >> 1) | (vy & 1);
        Predict(ref_.u, ref_.w / 2, ref_.h / 2, 8 * mbx, 8 * mby, cx, cy, 8, pred[4]);
        Predict(ref_.v, ref_.w / 2, ref_.h / 2, 8 * mbx, 8 * mby, cx, cy, 8, pred[5]);
        int cbp = 0;
        for (int b = 0; b < 6; ++b) {
            int stride = 0;
            uint8_t* dst = BlockAt(&cur_, n, b, &stride);
            // One block in three has no residual, so the prediction is the result and its pattern
            // bit stays 0.
            if (rng_.Below(3) == 0) {
                for (int r = 0; r < 8; ++r)
                    std::memcpy(dst + r * stride, pred[b] + 8 * r, 8);
                continue;
            }
            cbp |= 32 >> b;
            const std::vector<Event> ev = BlockEvents(0, 0);
            PutEvents(texture, 0, ev);
            int16_t coeffs[64] = {};
            int index = 0;
            for (const Event& e : ev) {
                index += e.run;
                const int p = kMp4vZigzag[index++];
                coeffs[p] = static_cast<int16_t>(DequantH263(Clip(e.level, -2048, 2047), qp));
            }
            Mp4vIdctAddRef(dst, pred[b], coeffs, stride, 8, ~0u);
        }
        cur_.qp[static_cast<size_t>(n)] = qp;
        return cbp;
    }

    void PredictMv(int n, int packetStart, int out[2]) const {
        const int mbx = n % o_.mbw, mby = n / o_.mbw;
        // Left, top and top-right neighbours, with -1 where the picture ends.
        const int cand[3] = {mbx > 0 ? n - 1 : -1, mby > 0 ? n - o_.mbw : -1,
                             mby > 0 && mbx < o_.mbw - 1 ? n - o_.mbw + 1 : -1};
        int v[3][2] = {};
        int valid = 0, only = -1;
        for (int i = 0; i < 3; ++i) {
            // A neighbour from an earlier packet is treated as missing, so the vector can be
            // decoded from this packet alone.
            if (cand[i] >= 0 && cand[i] >= packetStart) {
                v[i][0] = cur_.mv[static_cast<size_t>(2 * cand[i])];
                v[i][1] = cur_.mv[static_cast<size_t>(2 * cand[i] + 1)];
                valid++;
                only = i;
            }
        }
        // A single valid neighbour is used as it is. With two, the missing one counts as 0 in the
        // median: 4, 2 and 0 give 2.
        for (int c = 0; c < 2; ++c) {
            if (valid == 0)
                out[c] = 0;
            else if (valid == 1)
                out[c] = v[only][c];
            else
                out[c] = Median(v[0][c], v[1][c], v[2][c]);
        }
    }

    void PutMvd(BitWriter* w, int d) {
        const int mag = d < 0 ? -d : d;
        // Vectors and their predictions lie within 5 of zero, so a P-VOP difference is at most 10.
        // With fcode 1 the table code and a sign suffice, without residual bits.
        w->PutText(CodeBits(kMp4vMvdCodes, 33, mag));
        if (mag)
            w->Bit(d < 0);
    }

    // Macroblock types of an S-VOP packet (-1 not coded, 0 and 1 inter, 3 and 4 intra). A
    // packet's coded inter macroblocks all set mcsel (a warp packet) or all send vectors;
    // in a vector packet no not-coded macroblock comes before the last inter one. Only
    // that arrangement does FFmpeg 5.1 decode as the standard says: its texture pass
    // applies the mcsel of the motion partition's last inter macroblock to all of them,
    // and from a not-coded macroblock on, mcsel set.
    std::vector<int> SVopPacketTypes(int count, bool warpPacket) {
        std::vector<int> types;
        for (int i = 0; i < count; ++i) {
            // About two in ten are not coded, two in ten intra and six in ten inter, the same mix
            // as in P-VOPs.
            const int pick = rng_.Below(10);
            types.push_back(pick < 2 ? -1 : (pick < 4 ? 3 + rng_.Below(2) : rng_.Below(2)));
        }
        if (!warpPacket) {
            int lastInter = -1;
            for (int i = 0; i < count; ++i)
                if (types[static_cast<size_t>(i)] == 0 || types[static_cast<size_t>(i)] == 1)
                    lastInter = i;
            // Not-coded entries before the last inter one turn into type 0, so -1, 1, -1, 3
            // becomes 0, 1, -1, 3. With no inter macroblock, nothing changes.
            for (int i = 0; i < lastInter; ++i)
                if (types[static_cast<size_t>(i)] == -1)
                    types[static_cast<size_t>(i)] = 0;
        }
        return types;
    }

    // Builds the partitions side by side, since one pass over the macroblocks feeds them all, and
    // joins them at the end. *quant carries the running quantiser from one macroblock to the next.
    void WritePacket(RvlcPacket* p, int vopType, int* quant) {
        const bool pvop = vopType != 0;
        const bool svop = vopType == 3;
        BitWriter first, second, texture;
        const int start = p->firstMb;
        // Drawn once per packet, as its inter macroblocks must agree. A percentage of 0 gives no
        // warp packets and 100 makes all of them warp packets.
        const bool warpPacket = svop && rng_.Below(100) < o_.mcselPercent;
        const std::vector<int> svopTypes = svop ? SVopPacketTypes(p->mbCount, warpPacket) : std::vector<int>();
        for (int n = start; n < start + p->mbCount; ++n) {
            int type = 3;
            bool mcsel = false;
            if (svop) {
                type = svopTypes[static_cast<size_t>(n - start)];
                mcsel = warpPacket && (type == 0 || type == 1);
            } else if (pvop) {
                const int pick = rng_.Below(10);
                type = pick < 2 ? -1 : (pick < 4 ? 3 + rng_.Below(2) : rng_.Below(2));
            } else {
                type = 3 + (rng_.Below(4) == 0);
            }
            int qp = *quant;
            if (type == 1 || type == 4) {
                static constexpr int kDquant[4] = {-1, -2, 1, 2};
                int code = rng_.Below(4);
                // Redraws until the quantiser stays within 2 to 14. At 2, only the codes for +1
                // and +2 pass; at 14, only those for -1 and -2.
                while (qp + kDquant[code] < 2 || qp + kDquant[code] > 14)
                    code = rng_.Below(4);
                qp += kDquant[code];
                // The index is what the stream carries, and it is written further down, once the
                // block pattern is known.
                dquantCode_ = code;
            }
            *quant = qp;
            const bool useDcVlc = qp < dcLimit_;
            if (type == -1) {
                first.Bit(1);       // not_coded (in an S-VOP: warped, no residual)
                Copy(n);
                // Both values are below 3, so a later intra macroblock won't predict from this
                // one.
                cur_.type[static_cast<size_t>(n)] = svop ? 0 : -1;
                cur_.qp[static_cast<size_t>(n)] = qp;
                (svop ? out_.gmcNotCodedMbs : out_.skippedMbs)++;
                continue;
            }
            BitWriter tex, mbDcs;
            int cbp = 0;
            const bool acPred = type >= 3 && rng_.Below(3) == 0;
            int mvd[2] = {0, 0};
            if (type >= 3) {
                // Must run before the header is written, because it returns the pattern that the
                // MCBPC and CBPY codes carry.
                cbp = IntraMb(n, start, qp, useDcVlc, acPred, &mbDcs, &tex);
                if (pvop)
                    out_.intraMbsInPVops++;
            } else if (svop) {
                // S-VOP pictures are not modelled: a vector macroblock sends a random
                // difference, and the residual is drawn as for any inter macroblock.
                if (!mcsel) {
                    mvd[0] = rng_.Range(-5, 5);
                    mvd[1] = rng_.Range(-5, 5);
                }
                (mcsel ? out_.mcselMbs : out_.vectorMbsInSVops)++;
                // The zero vector only supplies some prediction to add to. What counts here are
                // the residual bits and the pattern.
                cbp = InterMb(n, qp, 0, 0, &tex);
            } else {
                int pred[2];
                PredictMv(n, start, pred);
                const int vx = rng_.Range(-5, 5), vy = rng_.Range(-5, 5);
                if ((vx & 1) || (vy & 1))
                    out_.halfSampleVectors++;
                mvd[0] = vx - pred[0];
                mvd[1] = vy - pred[1];
                cur_.mv[static_cast<size_t>(2 * n)] = vx;
                cur_.mv[static_cast<size_t>(2 * n + 1)] = vy;
                cbp = InterMb(n, qp, vx, vy, &tex);
            }
            cur_.type[static_cast<size_t>(n)] = type;
            // Block b sets bit 5 - b, so the low two bits are chroma. Blocks 0 and 5 coded give
            // 33: cbpc 1 and cbpy 8.
            const int cbpc = cbp & 3, cbpy = cbp >> 2;
            if (pvop) {
                first.Bit(0);
                // Table values combine type and chroma pattern: type 3 with cbpc 1 is looked up as
                // 13.
                first.PutText(CodeBits(kMp4vMcbpcInterCodes, 21, type * 4 + cbpc));
                if (svop && type < 2)
                    first.Bit(mcsel);
                // A warped macroblock takes its motion from the sprite trajectory and sends no
                // vector.
                if (type < 3 && !mcsel) {
                    PutMvd(&first, mvd[0]);
                    PutMvd(&first, mvd[1]);
                }
                if (type >= 3)
                    second.Bit(acPred);
                // One table serves both kinds, with the intra pattern complemented: an intra cbpy
                // of 8 is looked up as 7.
                second.PutText(CodeBits(kMp4vCbpyCodes, 16, type >= 3 ? 15 - cbpy : cbpy));
                if (type == 1 || type == 4)
                    second.Put(static_cast<uint32_t>(dquantCode_), 2);
                // In P- and S-VOPs the intra DCs follow the motion marker. In I-VOPs they belong
                // to the first partition, ahead of the DC marker.
                second.Append(mbDcs);
            } else {
                first.PutText(CodeBits(kMp4vMcbpcIntraCodes, 9, type * 4 + cbpc));
                if (type == 4)
                    first.Put(static_cast<uint32_t>(dquantCode_), 2);
                first.Append(mbDcs);
                second.Bit(acPred);
                second.PutText(CodeBits(kMp4vCbpyCodes, 16, 15 - cbpy));
            }
            // A negative value means that no macroblock of the packet has had texture yet.
            if (tex.Count() > 0 && p->firstTextureMb < 0)
                p->firstTextureMb = n;
            texture.Append(tex);
        }
        bits_.Append(first);
        // Positions count bits from the start of the whole stream, not of the packet, so they must
        // be read between these appends.
        p->markerBit = bits_.Count();
        if (pvop)
            bits_.Put(kMotionMarker, 17);
        else
            bits_.Put(kDcMarker, 19);
        bits_.Append(second);
        p->textureBit = bits_.Count();
        bits_.Append(texture);
    }

    void Copy(int n) {
        for (int b = 0; b < 6; ++b) {
            int stride = 0;
            uint8_t* dst = BlockAt(&cur_, n, b, &stride);
            // Rewrites stride with the same value, as both pictures have the same size.
            const uint8_t* src = BlockAt(&ref_, n, b, &stride);
            for (int r = 0; r < 8; ++r)
                std::memcpy(dst + r * stride, src + r * stride, 8);
        }
    }

    // A reference, so the options must outlive the writer.
    const RvlcWriterOptions& o_;
    Random rng_;
    BitWriter bits_;
    RvlcStream out_;
    PictureState cur_{}, ref_{};
    std::deque<int> notLastPool_[2], lastPool_[2];
    std::vector<int> byEvent_[2];
    int dcLimit_ = 32;
    int rounding_ = 0;
    // Meaningful only for a macroblock of type 1 or 4; for others it holds an older code that
    // isn't written.
    int dquantCode_ = 0;
    bool modelled_ = true;          // the pictures are computed (until the first S-VOP)
};

}  // namespace

// Built once and then shared. A row's index identifies its codeword in the pools and in the use
// counts, so the order, short codes before long ones, has to stay fixed.
const std::vector<RvlcCodeword>& RvlcCodewords() {
    static const std::vector<RvlcCodeword> rows = [] {
        std::vector<RvlcCodeword> out;
        // Starts at 1 because 0000 is the start of the escape. A zero entry in the table marks a
        // value that isn't a complete short codeword.
        for (int c = 1; c < 32; ++c)
            if (kMp4vRvlcShort[1][c])
                out.push_back(RvlcCodeword{c, RvlcLength(c), {kMp4vRvlcShort[0][c], kMp4vRvlcShort[1][c]}});
        for (int i = 0; i < kMp4vRvlcLongCount; ++i)
            out.push_back(RvlcCodeword{kMp4vRvlcLongCodes[i], RvlcLength(kMp4vRvlcLongCodes[i]),
                                       {kMp4vRvlcLongEvents[0][i], kMp4vRvlcLongEvents[1][i]}});
        return out;
    }();
    return rows;
}

// A new writer for each call, so equal options give the same stream.
RvlcStream WriteRvlcStream(const RvlcWriterOptions& options) {
    Writer w(options);
    return w.Write();
}

}  // namespace mp4vtest
