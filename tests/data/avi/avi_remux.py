#!/usr/bin/env python3
"""Rewrites an AVI made by FFmpeg into the layouts FFmpeg does not write, for the AVI
reader's tests. Only the Python 3 standard library is used.

  avi_remux.py IN.avi OUT.avi [--lead txts|dxsb] [--opendml [--killed]] [--absolute-idx1]
                              [--junk] [--no-index]

The input's stream headers and formats are kept, and its chunks (from its "movi" list,
with the key flags of its "idx1") are written again:
  --lead txts|dxsb  an extra stream ahead of the others: a "txts" text stream or a "vids"
                    stream of DivX subtitles ("DXSB"), with a few chunks of its own;
  --opendml         OpenDML: an "indx" super index in every stream list, the chunks split
                    over a RIFF "AVI " and a RIFF "AVIX" form, a standard index chunk
                    ("ix##") per stream and form (at the start of the first "movi" list,
                    at the end of the second), an "odml" list and an "idx1" of the first
                    form;
  --killed          with --opendml: as left by a writer killed in the "AVIX" form: its
                    "RIFF" and "movi" sizes 0xFFFFFFFF, no standard indexes of it (the
                    super indexes list the first form's only) and stream lengths 0;
  --absolute-idx1   "idx1" offsets are file positions, not offsets from "movi";
  --junk            a "JUNK" chunk of 37 bytes after every fifth chunk;
  --no-index        no "idx1".
"""
import argparse
import struct


def chunk(cid, payload):
    pad = b"\x00" if len(payload) & 1 else b""
    return cid + struct.pack("<I", len(payload)) + payload + pad


def lst(kind, list_type, payload):
    return kind + struct.pack("<I", 4 + len(payload)) + list_type + payload


def parse(data):
    """(avih payload, [(strh, strf)], [(stream, suffix, payload, key)])."""
    def children(start, end):
        pos = start
        while pos + 8 <= end:
            cid = data[pos:pos + 4]
            size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
            yield cid, pos, size
            pos += 8 + size + (size & 1)

    avih, streams, packets, flags, movi = None, [], [], [], None
    for cid, pos, size in children(12, len(data)):
        if cid == b"LIST" and data[pos + 8:pos + 12] == b"hdrl":
            for c2, p2, s2 in children(pos + 12, pos + 8 + size):
                if c2 == b"avih":
                    avih = data[p2 + 8:p2 + 8 + s2]
                if c2 == b"LIST" and data[p2 + 8:p2 + 12] == b"strl":
                    parts = {c3: data[p3 + 8:p3 + 8 + s3] for c3, p3, s3 in children(p2 + 12, p2 + 8 + s2)}
                    streams.append((parts[b"strh"], parts[b"strf"]))
        elif cid == b"LIST" and data[pos + 8:pos + 12] == b"movi":
            movi = pos + 8
            for c2, p2, s2 in children(pos + 12, pos + 8 + size):
                if c2[:2].isdigit():
                    packets.append([int(c2[:2]), c2[2:], data[p2 + 8:p2 + 8 + s2], True])
        elif cid == b"idx1":
            for i in range(size // 16):
                cid2, fl, off, sz = struct.unpack("<4sIII", data[pos + 8 + 16 * i:pos + 24 + 16 * i])
                if cid2[:2].isdigit():
                    flags.append(bool(fl & 0x10))
    if len(flags) == len(packets):
        for p, k in zip(packets, flags):
            p[3] = k
    return avih, streams, packets


def lead_stream(kind, frames, rate):
    """strh and strf of the extra stream, and its chunks' suffix."""
    if kind == "txts":
        strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"txts", b"\x00" * 4, 0, 0, 0, 0, 1, rate, 0, frames, 64, 0xFFFFFFFF,
                           0, 0, 0, 0, 0)
        return strh, b"subtitles\x00", b"tx"
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DXSB", 0, 0, 0, 0, 1, rate, 0, frames, 64, 0xFFFFFFFF,
                       0, 0, 0, 0, 0)
    strf = struct.pack("<IiiHHIIiiII", 40, 96, 64, 1, 2, struct.unpack("<I", b"DXSB")[0], 0, 0, 0, 0, 0)
    return strh, strf, b"sb"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("input")
    p.add_argument("output")
    p.add_argument("--lead", choices=["txts", "dxsb"])
    p.add_argument("--opendml", action="store_true")
    p.add_argument("--killed", action="store_true")
    p.add_argument("--absolute-idx1", action="store_true")
    p.add_argument("--junk", action="store_true")
    p.add_argument("--no-index", action="store_true")
    a = p.parse_args()

    avih, streams, packets = parse(open(a.input, "rb").read())
    if a.lead:
        strh, strf, suffix = lead_stream(a.lead, 3, struct.unpack("<I", streams[0][0][24:28])[0])
        streams.insert(0, (strh, strf))
        for pk in packets:
            pk[0] += 1
        for i, at in enumerate((1, len(packets) // 3, 2 * len(packets) // 3)):
            packets.insert(at + i, [0, suffix, b"text %d" % i, True])

    n_streams = len(streams)
    avih = avih[:24] + struct.pack("<I", n_streams) + avih[28:]
    if a.killed:
        # The lengths a writer fills in when it closes the file.
        avih = avih[:16] + struct.pack("<I", 0) + avih[20:]
        streams = [(strh[:32] + struct.pack("<I", 0) + strh[36:], strf) for strh, strf in streams]

    # The chunks of each form; the second form only with OpenDML.
    forms = [packets] if not a.opendml else [packets[:len(packets) // 2], packets[len(packets) // 2:]]

    def movi_body(items, junk):
        """Chunk bytes and (stream, offset from the body's start, size, key) per data chunk."""
        body, where = b"", []
        for i, (s, suffix, payload, key) in enumerate(items):
            where.append((s, suffix, len(body), len(payload), key))
            body += chunk(b"%02d" % s + suffix, payload)
            if junk and i % 5 == 4:
                body += chunk(b"JUNK", b"\x00" * 37)
        return body, where

    def std_index(stream, entries, base, suffix):
        """An "ix##" chunk: entries are (offset from base of the chunk data, size, key)."""
        body = struct.pack("<HBBI4sQI", 2, 0, 1, len(entries), b"%02d" % stream + suffix, base, 0)
        for off, size, key in entries:
            body += struct.pack("<II", off, size | (0 if key else 0x80000000))
        return chunk(b"ix%02d" % stream, body)

    def header_list(super_entries):
        strls = b""
        for i, (strh, strf) in enumerate(streams):
            body = chunk(b"strh", strh) + chunk(b"strf", strf)
            if super_entries is not None:
                entries = super_entries[i]
                indx = struct.pack("<HBBI4s12x", 4, 0, 0, len(entries), b"%02d" % i + b"dc")
                for off, size, duration in entries:
                    indx += struct.pack("<QII", off, size, duration)
                body += chunk(b"indx", indx)
            strls += lst(b"LIST", b"strl", body)
        frames = 0 if a.killed else sum(1 for p in packets if p[0] == 0)
        odml = lst(b"LIST", b"odml", chunk(b"dmlh", struct.pack("<I", frames) +
                                             b"\x00" * 244)) if super_entries is not None else b""
        return lst(b"LIST", b"hdrl", chunk(b"avih", avih) + strls + odml)

    def build(super_entries):
        out = b""
        idx1_chunks = []
        ix_positions = [[] for _ in streams]
        for f, items in enumerate(forms):
            body, where = movi_body(items, a.junk)
            ix = b""
            if a.opendml:
                # Standard indexes before the data in the first form, after it in the second.
                for s in range(n_streams):
                    own = [w for w in where if w[0] == s]
                    if own:
                        ix += std_index(s, [(0, 0, 0)] * len(own), 0, own[0][1])
            head = b"RIFF" + b"\x00" * 4 + (b"AVI " if f == 0 else b"AVIX")
            if f == 0:
                head += header_list(super_entries)
            movi_start = len(out) + len(head) + 8  # list type "movi"
            lead = ix if f == 0 else b""
            data_start = movi_start + 4 + len(lead)
            if a.opendml:
                ix = b""
                for s in range(n_streams):
                    own = [w for w in where if w[0] == s]
                    if own and not (a.killed and f == 1):
                        ix_pos = (movi_start + 4 + len(ix)) if f == 0 else (data_start + len(body) + len(ix))
                        ix_positions[s].append((ix_pos, own))
                        ix += std_index(s, [(data_start + off + 8 - data_start, size, key) for _, _, off, size, key in own],
                                        data_start, own[0][1])
                lead = ix if f == 0 else b""
            movi = lst(b"LIST", b"movi", lead + body + (ix if f == 1 else b""))
            form = head + movi
            if f == 0 and not a.no_index:
                idx1 = b""
                for s, suffix, off, size, key in where:
                    rel = data_start + off - movi_start
                    pos = rel + (movi_start if a.absolute_idx1 else 0)
                    idx1 += struct.pack("<4sIII", b"%02d" % s + suffix, 0x10 if key else 0, pos, size)
                form += chunk(b"idx1", idx1)
            form = form[:4] + struct.pack("<I", len(form) - 8) + form[8:]
            if a.killed and f == 1:
                form = form[:4] + struct.pack("<I", 0xFFFFFFFF) + form[8:16] + struct.pack("<I", 0xFFFFFFFF) + form[20:]
            out += form
            idx1_chunks.append(where)
        return out, ix_positions

    if not a.opendml:
        out, _ = build(None)
    else:
        # Two passes: the super indexes' sizes do not change, their offsets do.
        n_indexed = forms[:1] if a.killed else forms
        supers = [[(0, 0, 0)] * sum(1 for items in n_indexed if any(p[0] == s for p in items)) for s in range(n_streams)]
        out, ix_positions = build(supers)
        supers = [[(pos, 8 + 24 + 8 * len(own), len(own)) for pos, own in ix_positions[s]] for s in range(n_streams)]
        out, _ = build(supers)
    open(a.output, "wb").write(out)


if __name__ == "__main__":
    main()
