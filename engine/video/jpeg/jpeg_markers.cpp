// The marker layer of the JPEG decoder (ITU-T T.81 annex B): the marker loop from SOI to
// EOI, the segment parsers for SOF, DQT, DHT, DRI and SOS, the refusal of every coding
// process the decoder does not implement, and the thumbnail search over APP0 "JFXX" and
// APP1 Exif segments.
//
// Every segment is checked to lie inside the input before it is parsed: a segment that
// reaches past the input end, or whose length is below 2, ends the loop with 83 (no
// marker can follow it).
#include <algorithm>
#include <cstring>

#include "engine/video/jpeg/jpeg_bits.h"
#include "engine/video/jpeg/jpeg_std_tables.h"
#include "engine/video/video_dec_types.h"

namespace {

constexpr uint8_t kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2, kDht = 0xC4, kDac = 0xCC;
constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kDnl = 0xDC, kDri = 0xDD;
constexpr uint8_t kDhp = 0xDE, kExp = 0xDF, kApp0 = 0xE0, kApp1 = 0xE1, kCom = 0xFE;

uint32_t JpegReadByte(JpegDecoderState* s) {
    return s->pos < s->size ? s->input[s->pos++] : 0;
}

uint32_t JpegReadWord(JpegDecoderState* s) {
    const uint32_t hi = JpegReadByte(s);
    return hi << 8 | JpegReadByte(s);
}

int JpegReadSoi(JpegDecoderState* s) {
    if (s->size - s->pos < 2 || JpegReadWord(s) != 0xFFD8)
        return kJpegNoSoi;
    return 0;
}

// Reads a segment's length and checks that the segment lies inside the input; on
// success *remaining is the length less its own two bytes.
int SegmentLength(JpegDecoderState* s, uint32_t* remaining) {
    if (s->size - s->pos < 2)
        return kJpegNoMarker;
    const uint32_t length = JpegReadWord(s);
    if (length < 2 || length - 2 > s->size - s->pos)
        return kJpegNoMarker;
    *remaining = length - 2;
    return 0;
}

int JpegParseSof(JpegDecoderState* s) {
    if (s->frame_seen)
        return kJpegSecondFrame;
    s->frame_seen = 1;
    s->frame_type = s->marker;
    uint32_t remaining = 0;
    if (const int r = SegmentLength(s, &remaining))
        return r;
    const uint32_t length = remaining + 2;
    const uint32_t precision = JpegReadByte(s);
    if (precision != 8)
        return (precision == 12 && s->frame_type != kSof0) ? kJpegPrecision12 : kJpegBadPrecision;
    const uint32_t height = JpegReadWord(s);
    if (height == 0)
        return kJpegHeightZero;
    // Beyond the engine's largest side: refused before anything is allocated for it.
    if (height > kVideoMaxDimension)
        return kJpegHeightTooLarge;
    const uint32_t width = JpegReadWord(s);
    if (width == 0)
        return kJpegWidthZero;
    if (width > kVideoMaxDimension)
        return kJpegWidthTooLarge;
    s->width = width;
    s->height = height;
    const uint32_t count = JpegReadByte(s);
    if (count != 1 && count != 3)
        return kJpegBadComponentCount;
    if (length != 8 + 3 * count)
        return kJpegBadFrameLength;
    s->component_count = static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < count; i++) {
        JpegComponent& c = s->comp[i];
        c.id = static_cast<uint8_t>(JpegReadByte(s));
        const uint32_t factors = JpegReadByte(s);
        c.h = static_cast<uint8_t>(factors >> 4);
        c.v = static_cast<uint8_t>(factors & 15);
        if (c.h == 0 || c.h > 4)
            return kJpegBadHFactor;
        if (c.v == 0 || c.v > 4)
            return kJpegBadVFactor;
        c.quant = static_cast<uint8_t>(JpegReadByte(s));
        if (c.quant > 3)
            return kJpegBadQuantSelector;
    }
    // The layout comes from the luma factors over the chroma factors (1 or 2 each way);
    // luma factors above 2 make an MCU larger than the sample area.
    const JpegComponent* c = s->comp;
    int32_t layout = -1;
    int doubled = -1;
    const uint32_t hl = c[0].h, vl = c[0].v;
    if (count == 1) {
        if (hl == 1 && vl == 1)
            layout = kJpegLayoutGray;
    } else if (c[1].h == c[2].h && c[1].v == c[2].v && hl <= 2 && vl <= 2 && hl % c[1].h == 0 && vl % c[1].v == 0) {
        const uint32_t rh = hl / c[1].h, rv = vl / c[1].v;
        layout = rh == 2 ? (rv == 2 ? kJpegLayout420 : kJpegLayout422) : (rv == 2 ? kJpegLayout440 : kJpegLayout444);
        if (c[1].h != 1 || c[1].v != 1)
            doubled = JpegDoubledIndex(hl, vl, c[1].h, c[1].v);
    }
    if (layout < 0)
        return kJpegBadSampling;
    s->layout = layout;
    s->mcu_width = 8 * hl;
    s->mcu_height = 8 * vl;
    s->mcu_cols = (width + s->mcu_width - 1) / s->mcu_width;
    s->mcu_rows = (height + s->mcu_height - 1) / s->mcu_height;
    s->aligned_width = s->mcu_cols * s->mcu_width;
    s->aligned_height = s->mcu_rows * s->mcu_height;
    const uint32_t blocks_y = hl * vl;
    const uint32_t blocks_c = count == 3 ? static_cast<uint32_t>(c[1].h) * c[1].v : 0;
    s->samples_per_mcu = 64 * (blocks_y + 2 * blocks_c);
    s->comp[0].first_block = 0;
    s->comp[1].first_block = static_cast<uint8_t>(blocks_y);
    s->comp[2].first_block = static_cast<uint8_t>(blocks_y + blocks_c);
    s->writer = doubled >= 0 ? s->kernels->put_mcu_doubled[doubled] : s->kernels->put_mcu[layout];
    if (static_cast<uint64_t>(width) * height > s->capacity)
        return kJpegTooLarge;
    // The caller's areas must hold this picture.
    if (JpegOutputBytes(layout, s->aligned_width, s->aligned_height) > s->output_bytes)
        return kJpegTooLarge;
    if (s->frame_type == kSof2) {
        const size_t store = static_cast<size_t>(s->mcu_cols) * s->mcu_rows * s->samples_per_mcu * 2;
        if (s->work_bytes < kJpegMcuAreaBytes || store > s->work_bytes - kJpegMcuAreaBytes)
            return kJpegTooLarge;
        std::memset(s->coeffs, 0, store);
    }
    return 0;
}

int JpegParseDqt(JpegDecoderState* s) {
    uint32_t remaining = 0;
    if (const int r = SegmentLength(s, &remaining))
        return r;
    while (remaining != 0) {
        if (remaining < 65)
            return kJpegBadDqtLength;
        const uint32_t pq_tq = JpegReadByte(s);
        const uint32_t pq = pq_tq >> 4;
        const uint32_t tq = pq_tq & 15;
        if (pq == 1)
            return kJpegQuant16;
        if (pq > 1)
            return kJpegBadQuantPrecision;
        if (tq > 3)
            return kJpegBadQuantTable;
        for (int k = 0; k < 64; k++) {
            const uint32_t q = JpegReadByte(s);
            if (q == 0)
                return kJpegZeroQuantiser;
            s->quant[tq][k] = static_cast<uint16_t>(q);
        }
        s->quant_defined[tq] = 1;
        remaining -= 65;
    }
    return 0;
}

// Builds one table from its 16 code-length counts and its symbols; 63 when the counts
// do not describe a prefix code or hold more symbols than the class allows.
int BuildHuffTable(JpegHuffTable* t, const uint8_t counts[16], const uint8_t* symbols, uint32_t total,
                   uint32_t max_symbols) {
    if (total > max_symbols)
        return kJpegBadHuffTable;
    std::memset(t, 0, sizeof(*t));
    int32_t code = 0;
    int32_t index = 0;
    for (int l = 1; l <= 16; l++) {
        const int32_t n = counts[l - 1];
        t->value_offset[l] = index - code;
        if (n > 0) {
            if (code + n > (1 << l))
                return kJpegBadHuffTable;
            t->max_code[l] = code + n - 1;
            if (l <= 8) {
                for (int32_t i = 0; i < n; i++) {
                    const uint16_t entry = static_cast<uint16_t>(l << 8 | symbols[index + i]);
                    const int32_t first = (code + i) << (8 - l);
                    for (int32_t j = 0; j < (1 << (8 - l)); j++)
                        t->lookahead[first + j] = entry;
                }
            }
        } else {
            t->max_code[l] = -1;
        }
        code = (code + n) << 1;
        index += n;
    }
    t->max_code[17] = 0x1FFFF;
    std::memcpy(t->symbols, symbols, total);
    t->defined = 1;
    return 0;
}

// Defines DC (ac 0) or AC table id from T.81 K.3; false for ids above 1.
bool DefineStandardTable(JpegDecoderState* s, int ac, uint32_t id) {
    if (id > 1)
        return false;
    const JpegStdHuffTable& std_table = JpegStandardHuffTable(ac, static_cast<int>(id));
    JpegHuffTable* t = ac ? &s->ac[id] : &s->dc[id];
    return BuildHuffTable(t, std_table.counts, std_table.symbols, std_table.total,
                          ac ? kJpegMaxAcSymbols : kJpegMaxDcSymbols) == 0;
}

int JpegParseDht(JpegDecoderState* s) {
    uint32_t remaining = 0;
    if (const int r = SegmentLength(s, &remaining))
        return r;
    while (remaining != 0) {
        if (remaining < 17)
            return kJpegBadHuffTable;
        const uint32_t tc_th = JpegReadByte(s);
        const uint32_t tc = tc_th >> 4;
        const uint32_t th = tc_th & 15;
        if (tc > 1)
            return kJpegBadHuffClass;
        if (th > 3)
            return kJpegBadHuffNumber;
        uint8_t counts[16];
        uint32_t total = 0;
        for (uint8_t& n : counts) {
            n = static_cast<uint8_t>(JpegReadByte(s));
            total += n;
        }
        if (total > 256 || total > remaining - 17)
            return kJpegBadHuffTable;
        const uint8_t* symbols = s->input + s->pos;
        JpegHuffTable* t = tc == 0 ? &s->dc[th] : &s->ac[th];
        if (const int r = BuildHuffTable(t, counts, symbols, total, tc == 0 ? kJpegMaxDcSymbols : kJpegMaxAcSymbols))
            return r;
        s->pos += total;
        remaining -= 17 + total;
    }
    return 0;
}

int JpegParseDri(JpegDecoderState* s) {
    uint32_t remaining = 0;
    if (const int r = SegmentLength(s, &remaining))
        return r;
    if (remaining != 2)
        return kJpegBadDriLength;
    s->restart_interval = JpegReadWord(s);
    s->restarts_left = s->restart_interval;
    return 0;
}

int JpegParseSos(JpegDecoderState* s) {
    if (!s->frame_seen)
        return kJpegScanBeforeFrame;
    uint32_t remaining = 0;
    if (const int r = SegmentLength(s, &remaining))
        return r;
    const uint32_t count = JpegReadByte(s);
    if (count != 1 && count != s->component_count)
        return kJpegBadScanCount;
    if (remaining + 2 != 6 + 2 * count)
        return kJpegBadScanLength;
    const bool progressive = s->frame_type == kSof2;
    const uint32_t max_table = s->frame_type == kSof0 ? 1 : 3;
    s->scan_count = static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t id = JpegReadByte(s);
        int index = -1;
        for (int c = 0; c < s->component_count; c++)
            if (s->comp[c].id == id) {
                index = c;
                break;
            }
        if (index < 0)
            return kJpegBadScanComponent;
        const uint32_t tables = JpegReadByte(s);
        const uint32_t td = tables >> 4;
        const uint32_t ta = tables & 15;
        if (td > max_table)
            return kJpegBadDcSelector;
        if (ta > max_table)
            return kJpegBadAcSelector;
        if (!s->quant_defined[s->comp[index].quant])
            return kJpegQuantUndefined;
        s->scan_comp[i] = static_cast<uint8_t>(index);
        s->scan_dc[i] = static_cast<uint8_t>(td);
        s->scan_ac[i] = static_cast<uint8_t>(ta);
    }
    const uint32_t ss = JpegReadByte(s);
    if ((ss != 0 && !progressive) || ss > 63)
        return kJpegBadSs;
    const uint32_t se = JpegReadByte(s);
    if (progressive ? (ss == 0 ? se != 0 : (se < ss || se > 63)) : se != 63)
        return kJpegBadSe;
    const uint32_t ah_al = JpegReadByte(s);
    const uint32_t ah = ah_al >> 4;
    const uint32_t al = ah_al & 15;
    if ((ah != 0 && !progressive) || ah >= 14)
        return kJpegBadAh;
    if ((al != 0 && !progressive) || al >= 14)
        return kJpegBadAl;
    // A band of AC coefficients covers one component only (T.81 G.1.1.1.1).
    if (ss != 0 && count != 1)
        return kJpegBadScanCount;
    s->ss = static_cast<uint8_t>(ss);
    s->se = static_cast<uint8_t>(se);
    s->ah = static_cast<uint8_t>(ah);
    s->al = static_cast<uint8_t>(al);
    // The tables the scan decodes with must exist: a DC first scan or a sequential scan
    // needs DC tables, every band but a DC refinement needs its AC table. Tables 0 and 1
    // that no DHT defined are the standard's (T.81 K.3).
    for (uint32_t i = 0; i < count; i++) {
        const bool needs_dc = ss == 0 && !(progressive && ah != 0);
        const bool needs_ac = !progressive || ss != 0;
        if (needs_dc && !s->dc[s->scan_dc[i]].defined && !DefineStandardTable(s, 0, s->scan_dc[i]))
            return kJpegBadDcSelector;
        if (needs_ac && !s->ac[s->scan_ac[i]].defined && !DefineStandardTable(s, 1, s->scan_ac[i]))
            return kJpegBadAcSelector;
    }
    s->dc_pred[0] = s->dc_pred[1] = s->dc_pred[2] = 0;
    s->next_rst = 0;
    s->restarts_left = s->restart_interval;
    s->eob_run = 0;
    s->buffer = 0;
    s->bits = 0;
    s->overrun = 0;
    s->widths = 0;
    int r;
    if (progressive)
        r = count == s->component_count && ss == 0 ? JpegDecodeScan(s, kJpegScanDecode) : JpegDecodeProgressiveAcScan(s);
    else
        r = count == s->component_count ? JpegDecodeScan(s, kJpegScanDecode) : JpegDecodeSequentialComponentScan(s);
    JpegUnreadBits(s);
    return r;
}

int JpegSkipSegment(JpegDecoderState* s) {
    uint32_t remaining = 0;
    if (const int r = SegmentLength(s, &remaining))
        return r;
    s->pos += remaining;
    return 0;
}

// Code of a marker the decoder does not implement.
int RefusedMarker(uint8_t m) {
    switch (m) {
    case 0xC3: return kJpegLossless;
    case 0xC5: return 28;
    case 0xC6: return 29;
    case 0xC7: return 30;
    case 0xC8: return 31;
    case 0xC9: return 32;
    case 0xCA: return 33;
    case 0xCB: return 34;
    case 0xCD: return 35;
    case 0xCE: return 36;
    case 0xCF: return 37;
    case kDac: return kJpegDac;
    case kDnl: return kJpegDnl;
    case kDhp: return kJpegDhp;
    case kExp: return kJpegExp;
    case kSoi: return kJpegSoiInside;
    case 0x01: return kJpegTem;
    default: break;
    }
    if (m >= 0xF0 && m <= 0xFD)
        return kJpegJpgN + (m - 0xF0);
    if (m >= 0xD0 && m <= 0xD7)
        return kJpegRstOutside + (m - 0xD0);
    return kJpegUnknownMarker;
}

// The progressive coefficients decoded so far, drawn into the output area.
void RenderProgressive(JpegDecoderState* s) {
    if (s->frame_type == kSof2 && s->drawn)
        JpegDecodeScan(s, kJpegScanRender);
}

}  // namespace

int JpegNextMarker(JpegDecoderState* s) {
    if (s->pos >= s->size || s->input[s->pos] != 0xFF)
        return kJpegNoMarker;
    while (s->pos < s->size && s->input[s->pos] == 0xFF)
        s->pos++;
    if (s->pos >= s->size)
        return kJpegNoMarker;
    s->marker = s->input[s->pos++];
    return 0;
}

int JpegDecode(JpegDecoderState* s) {
    int r = JpegReadSoi(s);
    if (r == 0)
        r = JpegNextMarker(s);
    while (r == 0) {
        const uint8_t m = s->marker;
        if (m == kEoi)
            break;
        if (m == kSof0 || m == kSof1 || m == kSof2)
            r = JpegParseSof(s);
        else if (m == kDht)
            r = JpegParseDht(s);
        else if (m == kDqt)
            r = JpegParseDqt(s);
        else if (m == kDri)
            r = JpegParseDri(s);
        else if (m == kSos)
            r = JpegParseSos(s);
        else if ((m >= kApp0 && m <= 0xEF) || m == kCom)
            r = JpegSkipSegment(s);
        else
            r = RefusedMarker(m);
        if (r == 0)
            r = JpegNextMarker(s);
    }
    // Progressive scans fill the coefficient store; the picture is drawn once from it,
    // at the precision of the scans read, whatever ended the loop.
    RenderProgressive(s);
    // Input that ends after a scan has drawn leaves a damaged picture, not none.
    if (r == kJpegNoMarker && s->drawn && s->pos >= s->size)
        r = kJpegDataEnded;
    if (r == kJpegDataEnded && s->frame_type != kSof2)
        JpegFillUnscannedPlanes(s);
    return r;
}

// Thumbnail search ---------------------------------------------------------------------

namespace {

struct TiffReader {
    const uint8_t* base;   // the TIFF header
    size_t size;           // bytes from base to the segment's end
    bool big_endian;
    bool ok;
    uint32_t U16(size_t at) {
        if (at > size || size - at < 2) {
            ok = false;
            return 0;
        }
        const uint8_t* p = base + at;
        return big_endian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    }
    uint32_t U32(size_t at) {
        const uint32_t a = U16(at);
        const uint32_t b = U16(at + 2);
        return big_endian ? (a << 16 | b) : (b << 16 | a);
    }
};

// Exif APP1 at `payload` (after the length field) of `length` bytes. Returns 0 with
// *thumb_offset (from the TIFF header) for a JPEG thumbnail, 1 for a thumbnail that is
// not JPEG-coded or no second IFD, 2 for nothing usable.
int ExifThumbnail(const uint8_t* payload, size_t length, size_t* thumb_offset) {
    if (length < 6 + 8 || std::memcmp(payload, "Exif", 4) != 0)
        return -1;
    TiffReader t{payload + 6, length - 6, false, true};
    if (t.base[0] == 'M' && t.base[1] == 'M')
        t.big_endian = true;
    else if (!(t.base[0] == 'I' && t.base[1] == 'I'))
        return -1;
    if (t.U16(2) != 42)
        return 2;
    // The first IFD is taken to follow the 8-byte header.
    const uint32_t entries = t.U16(8);
    const size_t next_at = 10 + static_cast<size_t>(entries) * 12;
    const uint32_t next = t.U32(next_at);
    if (!t.ok)
        return 2;
    if (next == 0)
        return 1;
    const uint32_t count = t.U16(next);
    if (!t.ok || count == 0)
        return 2;
    for (uint32_t i = 0; i < count; i++) {
        const size_t entry = next + 2 + static_cast<size_t>(i) * 12;
        const uint32_t tag = t.U16(entry);
        if (!t.ok)
            return 2;
        if (tag == 0x0103 && t.U16(entry + 8) == 1)
            return 1;
        if (tag == 0x0201) {
            *thumb_offset = 6 + (t.U32(entry + 8) & 0xFFFF);
            return t.ok ? 0 : 2;
        }
    }
    return 2;
}

}  // namespace

int JpegProbeThumbnail(JpegDecoderState* s) {
    const size_t start = s->pos;
    int r = JpegReadSoi(s);
    if (r == 0)
        r = JpegNextMarker(s);
    while (r == 0) {
        const uint8_t m = s->marker;
        if (m == kSoi || m == kEoi || m == kSos) {
            s->pos = start;
            return 2;
        }
        const size_t segment = s->pos;
        uint32_t remaining = 0;
        if (SegmentLength(s, &remaining) != 0)
            break;
        const uint8_t* payload = s->input + segment + 2;
        if (m == kApp0 && remaining >= 6 && std::memcmp(payload, "JFXX", 4) == 0) {
            if (payload[5] == 0x10) {
                s->pos = segment + 8;
                return 0;
            }
            s->pos = start;
            return 1;
        }
        if (m == kApp1) {
            size_t offset = 0;
            const int found = ExifThumbnail(payload, remaining, &offset);
            if (found == 0 && offset < s->size - segment - 2) {
                s->pos = segment + 2 + offset;
                return 0;
            }
            if (found >= 0) {
                s->pos = start;
                return found == 0 ? 2 : found;
            }
        }
        s->pos = segment + 2 + remaining;
        r = JpegNextMarker(s);
    }
    s->pos = start;
    return r != 0 ? r : kJpegNoMarker;
}
