#!/usr/bin/python3
"""Crafted HE-AAC variants: the SBR payloads of he1_32m.aac (mono) and he1_44s.aac
(stereo) rewritten with other header settings, grids, envelopes, sinusoids, coupling
and CRC, decoded by FFmpeg's float decoder as the reference.

  sbr_variants.py            writes sbr_variants/NAME.aac (the first 32 frames) and
                             sbr_variants/NAME.bands (FFmpeg's band-energy table, the
                             layout of sbr_reference.py)
  sbr_variants.py --measure DIR
                             compares our decodes (written to DIR as NAME_hq.pcm and
                             NAME_lp.pcm by the diagnostic SbrDumpTest.WritesVariants)
                             with FFmpeg: full-band SNR and band-energy figures

Each frame's SBR fill element (the last element of the raw data block) is parsed with the
syntax of ISO/IEC 14496-3 subpart 4, its envelope and noise values decoded to absolute
levels, changed, and coded again (every envelope and noise floor in frequency direction,
so that no frame depends on the previous one); the fill element's count and the ADTS
frame length are rewritten. The band counts of each stream's header (n_high, n_low,
n_noise) are given below: they follow from the header through the band tables.
Needs Debian's ffmpeg and python3-numpy.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

import sbr_reference

HERE = os.path.dirname(os.path.abspath(__file__))
BOOKS = os.path.join(HERE, "..", "..", "..", "engine", "audio", "aac", "tablegen", "sbr_codebooks")
FRAMES = 32
# stream: (channels, n_high, n_low, n_noise, output rate, kx)
STREAMS = {"he1_32m": (1, 14, 7, 2, 32000, 29), "he1_44s": (2, 10, 5, 3, 44100, 23)}


def load_book(name):
    book = {}
    for line in open(os.path.join(BOOKS, name + ".txt")):
        v, n, c = line.split()
        book[(int(n), int(c, 16))] = int(v)
    return book, {v: (n, c) for (n, c), v in book.items()}


BOOK = {n: load_book(n) for n in (
    "t_huffman_env_1_5dB", "f_huffman_env_1_5dB", "t_huffman_env_bal_1_5dB", "f_huffman_env_bal_1_5dB",
    "t_huffman_env_3_0dB", "f_huffman_env_3_0dB", "t_huffman_env_bal_3_0dB", "f_huffman_env_bal_3_0dB",
    "t_huffman_noise_3_0dB", "t_huffman_noise_bal_3_0dB")}


class Reader:
    def __init__(self, bits, pos=0):
        self.bits, self.pos = bits, pos

    def get(self, n):
        v = 0
        for _ in range(n):
            v = v * 2 + (self.bits[self.pos] if self.pos < len(self.bits) else 0)
            self.pos += 1
        return v

    def huff(self, name):
        book = BOOK[name][0]
        n, c = 0, 0
        while True:
            c = c * 2 + self.get(1)
            n += 1
            if (n, c) in book:
                return book[(n, c)]
            assert n < 24, "bad codeword"


class Writer:
    def __init__(self):
        self.bits = []

    def put(self, v, n):
        assert 0 <= v < (1 << n) or n == 0, (v, n)
        self.bits += [(v >> (n - 1 - i)) & 1 for i in range(n)]

    def huff(self, name, v):
        n, c = BOOK[name][1][v]
        self.put(c, n)


def to_bits(data):
    return [(b >> (7 - i)) & 1 for b in data for i in range(8)]


def to_bytes(bits):
    bits = bits + [0] * (-len(bits) % 8)
    return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def adts_frames(data):
    out, i = [], 0
    while i + 7 <= len(data):
        length = ((data[i + 3] & 3) << 11) | (data[i + 4] << 3) | (data[i + 5] >> 5)
        out.append(data[i:i + length])
        i += length
    return out


def fill_at(bits, p):
    """(byte count, payload start, end) of a FIL element at bit p, or None."""
    if bits[p:p + 3] != [1, 1, 0]:
        return None
    r = Reader(bits, p + 3)
    cnt = r.get(4)
    if cnt == 15:
        cnt += r.get(8) - 1
    return cnt, r.pos, r.pos + 8 * cnt


def ends_block(bits, p):
    """Whether only FIL elements and then END (with its byte alignment) follow bit p."""
    while p + 3 <= len(bits):
        if bits[p:p + 3] == [1, 1, 1]:
            return len(bits) - (p + 3) < 8
        f = fill_at(bits, p)
        if f is None:
            return False
        p = f[2]
    return False


def find_fill(bits):
    """(start of the SBR fill element, payload start, end) among the fill elements that
    end the raw data block."""
    for p in range(len(bits) - 20, -1, -1):
        f = fill_at(bits, p)
        if f is None or f[0] < 2 or f[2] > len(bits):
            continue
        if Reader(bits, f[1]).get(4) in (13, 14) and ends_block(bits, f[2]):
            return p, f[1], f[2]
    raise ValueError("no SBR fill element")


# --- SBR payload syntax --------------------------------------------------------------

def read_grid(r):
    g = {"cls": r.get(2)}
    if g["cls"] == 0:
        n = 1 << r.get(2)
        res = r.get(1)
        g.update(n=n, res=[res] * n, borders=[16 * i // n for i in range(n + 1)], ptr=0)
    elif g["cls"] == 1:
        vb1, nr1 = r.get(2), r.get(2)
        rel = [r.get(2) for _ in range(nr1)]
        n = nr1 + 1
        ptr = r.get((n).bit_length())
        res = [r.get(1) for _ in range(n)][::-1]
        g.update(n=n, res=res, vb1=vb1, rel1=rel, ptr=ptr)
    elif g["cls"] == 2:
        vb0, nr0 = r.get(2), r.get(2)
        rel = [r.get(2) for _ in range(nr0)]
        n = nr0 + 1
        ptr = r.get((n).bit_length())
        res = [r.get(1) for _ in range(n)]
        g.update(n=n, res=res, vb0=vb0, rel0=rel, ptr=ptr)
    else:
        vb0, vb1, nr0, nr1 = r.get(2), r.get(2), r.get(2), r.get(2)
        rel0 = [r.get(2) for _ in range(nr0)]
        rel1 = [r.get(2) for _ in range(nr1)]
        n = nr0 + nr1 + 1
        ptr = r.get((n).bit_length())
        res = [r.get(1) for _ in range(n)]
        g.update(n=n, res=res, vb0=vb0, vb1=vb1, rel0=rel0, rel1=rel1, ptr=ptr)
    g["nq"] = 2 if g["n"] > 1 else 1
    return g


def write_grid(w, g):
    w.put(g["cls"], 2)
    n = g["n"]
    if g["cls"] == 0:
        w.put({1: 0, 2: 1, 4: 2}[n], 2)
        w.put(g["res"][0], 1)
    elif g["cls"] == 1:
        w.put(g["vb1"], 2)
        w.put(len(g["rel1"]), 2)
        for v in g["rel1"]:
            w.put(v, 2)
        w.put(g["ptr"], (n).bit_length())
        for v in g["res"][::-1]:
            w.put(v, 1)
    elif g["cls"] == 2:
        w.put(g["vb0"], 2)
        w.put(len(g["rel0"]), 2)
        for v in g["rel0"]:
            w.put(v, 2)
        w.put(g["ptr"], (n).bit_length())
        for v in g["res"]:
            w.put(v, 1)
    else:
        w.put(g["vb0"], 2)
        w.put(g["vb1"], 2)
        w.put(len(g["rel0"]), 2)
        w.put(len(g["rel1"]), 2)
        for v in g["rel0"] + g["rel1"]:
            w.put(v, 2)
        w.put(g["ptr"], (n).bit_length())
        for v in g["res"]:
            w.put(v, 1)


def amp_of(g, header_amp):
    return 0 if g["cls"] == 0 and g["n"] == 1 else header_amp


def env_books(amp, balance):
    k = ("bal_" if balance else "") + ("3_0dB" if amp else "1_5dB")
    return "t_huffman_env_" + k, "f_huffman_env_" + k, (5 if balance else 6) + (0 if amp else 1)


def read_envelope(r, ch, counts, amp):
    nh, nl, _ = counts
    t, f, start = env_books(amp, ch["coupling"] == 2)
    env = []
    for e in range(ch["grid"]["n"]):
        n = nh if ch["grid"]["res"][e] else nl
        if ch["df_env"][e] == 0:
            env.append([r.get(start)] + [r.huff(f) for _ in range(n - 1)])
        else:
            env.append([r.huff(t) for _ in range(n)])
    return env


def write_envelope(w, ch, amp):
    t, f, start = env_books(amp, ch["coupling"] == 2)
    for vals in ch["env"]:
        w.put(vals[0], start)
        for k in range(1, len(vals)):
            w.huff(f, vals[k] - vals[k - 1])


def read_noise(r, ch, counts):
    nq = counts[2]
    bal = ch["coupling"] == 2
    f = "f_huffman_env_bal_3_0dB" if bal else "f_huffman_env_3_0dB"
    t = "t_huffman_noise_bal_3_0dB" if bal else "t_huffman_noise_3_0dB"
    out = []
    for q in range(ch["grid"]["nq"]):
        if ch["df_noise"][q] == 0:
            out.append([r.get(5)] + [r.huff(f) for _ in range(nq - 1)])
        else:
            out.append([r.huff(t) for _ in range(nq)])
    return out


def write_noise(w, ch):
    f = "f_huffman_env_bal_3_0dB" if ch["coupling"] == 2 else "f_huffman_env_3_0dB"
    for vals in ch["noise"]:
        w.put(vals[0], 5)
        for k in range(1, len(vals)):
            w.huff(f, vals[k] - vals[k - 1])


def parse_payload(bits, start, counts, nch, state):
    """The payload after the extension type: header and element, with envelope and
    noise values made absolute through `state` (per channel previous values)."""
    r = Reader(bits, start)
    p = {"type": r.get(4)}
    if p["type"] == 14:
        r.get(10)
    p["header_flag"] = r.get(1)
    if p["header_flag"]:
        h = {k: r.get(n) for k, n in (("amp", 1), ("start", 4), ("stop", 4), ("xover", 3), ("res", 2),
                                      ("extra1", 1), ("extra2", 1))}
        if h["extra1"]:
            h.update(freq_scale=r.get(2), alter=r.get(1), noise_bands=r.get(2))
        if h["extra2"]:
            h.update(lim_bands=r.get(2), lim_gains=r.get(2), interpol=r.get(1), smoothing=r.get(1))
        p["header"] = h
        state["amp"] = h["amp"]
    chs = [{"coupling": 0} for _ in range(nch)]
    if nch == 1:
        if r.get(1):
            r.get(4)
        chs[0]["grid"] = read_grid(r)
    else:
        if r.get(1):
            r.get(8)
        coupled = r.get(1)
        chs[0]["coupling"], chs[1]["coupling"] = (1, 2) if coupled else (0, 0)
        chs[0]["grid"] = read_grid(r)
        chs[1]["grid"] = dict(chs[0]["grid"]) if coupled else read_grid(r)
    for ch in chs:
        ch["df_env"] = [r.get(1) for _ in range(ch["grid"]["n"])]
        ch["df_noise"] = [r.get(1) for _ in range(ch["grid"]["nq"])]
    nq = counts[2]
    chs[0]["invf"] = [r.get(2) for _ in range(nq)]
    order = []
    if nch == 2 and chs[0]["coupling"]:
        chs[1]["invf"] = list(chs[0]["invf"])
        order = [("env", 0), ("noise", 0), ("env", 1), ("noise", 1)]
    elif nch == 2:
        chs[1]["invf"] = [r.get(2) for _ in range(nq)]
        order = [("env", 0), ("env", 1), ("noise", 0), ("noise", 1)]
    else:
        order = [("env", 0), ("noise", 0)]
    for kind, c in order:
        ch = chs[c]
        if kind == "env":
            ch["amp"] = amp_of(ch["grid"], state["amp"])
            ch["env"] = read_envelope(r, ch, counts, ch["amp"])
        else:
            ch["noise"] = read_noise(r, ch, counts)
    for ch in chs:
        ch["harm"] = [r.get(1) for _ in range(counts[0])] if r.get(1) else None
    if r.get(1):
        size = r.get(4)
        if size == 15:
            size += r.get(8)
        r.get(8 * size)
    p["channels"] = chs
    for c, ch in enumerate(chs):
        absolute(ch, counts, state["prev"][c])
    return p


def absolute(ch, counts, prev):
    nh, nl, nq = counts
    d = 2 * nl - nh
    for e, vals in enumerate(ch["env"]):
        res = ch["grid"]["res"][e]
        for k in range(len(vals)):
            i = k if res else (k if k < d else 2 * k - d)
            if ch["df_env"][e] == 0:
                if k:
                    vals[k] += vals[k - 1]
            else:
                vals[k] += prev["env"][i]
            prev["env"][i] = vals[k]
            if not res and k >= d:
                prev["env"][i + 1] = vals[k]
    for q, vals in enumerate(ch["noise"]):
        for k in range(nq):
            if ch["df_noise"][q] == 0:
                if k:
                    vals[k] += vals[k - 1]
            elif q == 0:
                vals[k] += prev["noise"][k]
            else:
                vals[k] += ch["noise"][0][k]
    prev["noise"] = list(ch["noise"][-1])


def write_payload(p, counts, nch, amp_header):
    w = Writer()
    if p["header_flag"]:
        w.put(1, 1)
        h = p["header"]
        for k, n in (("amp", 1), ("start", 4), ("stop", 4), ("xover", 3), ("res", 2)):
            w.put(h[k], n)
        w.put(1 if "freq_scale" in h else 0, 1)
        w.put(1 if "lim_bands" in h else 0, 1)
        if "freq_scale" in h:
            w.put(h["freq_scale"], 2)
            w.put(h["alter"], 1)
            w.put(h["noise_bands"], 2)
        if "lim_bands" in h:
            w.put(h["lim_bands"], 2)
            w.put(h["lim_gains"], 2)
            w.put(h["interpol"], 1)
            w.put(h["smoothing"], 1)
    else:
        w.put(0, 1)
    chs = p["channels"]
    if nch == 1:
        w.put(0, 1)
        write_grid(w, chs[0]["grid"])
    else:
        w.put(0, 1)
        coupled = chs[0]["coupling"] != 0
        w.put(1 if coupled else 0, 1)
        write_grid(w, chs[0]["grid"])
        if not coupled:
            write_grid(w, chs[1]["grid"])
    for ch in chs:
        for _ in range(ch["grid"]["n"]):
            w.put(0, 1)
        for _ in range(ch["grid"]["nq"]):
            w.put(0, 1)
    for v in chs[0]["invf"]:
        w.put(v, 2)
    for ch in chs:
        ch["amp"] = amp_of(ch["grid"], amp_header)
    if nch == 2 and chs[0]["coupling"]:
        write_envelope(w, chs[0], chs[0]["amp"])
        write_noise(w, chs[0])
        write_envelope(w, chs[1], chs[1]["amp"])
        write_noise(w, chs[1])
    elif nch == 2:
        for v in chs[1]["invf"]:
            w.put(v, 2)
        write_envelope(w, chs[0], chs[0]["amp"])
        write_envelope(w, chs[1], chs[1]["amp"])
        write_noise(w, chs[0])
        write_noise(w, chs[1])
    else:
        write_envelope(w, chs[0], chs[0]["amp"])
        write_noise(w, chs[0])
    for ch in chs:
        if ch["harm"] is None:
            w.put(0, 1)
        else:
            w.put(1, 1)
            for v in ch["harm"]:
                w.put(v, 1)
    w.put(0, 1)
    return w.bits


def crc10(bits):
    reg = 0
    for b in bits:
        fb = ((reg >> 9) & 1) ^ b
        reg = (reg << 1) & 0xFFFF
        if fb:
            reg ^= 0x233
    return reg & 0x3FF


def rebuild_frame(frame, fill_start, fill_end, body_bits, ext_type):
    """The frame with its SBR fill element replaced by one carrying body_bits (what
    follows it, other fill elements and END, moves along)."""
    bits = to_bits(frame[7:])
    rest = Reader(bits, fill_end)
    tail = []
    while rest.pos + 3 <= len(bits) and bits[rest.pos:rest.pos + 3] != [1, 1, 1]:
        f = fill_at(bits, rest.pos)
        tail += bits[rest.pos:f[2]]
        rest.pos = f[2]
    total = 4 + len(body_bits) + (10 if ext_type == 14 else 0)
    cnt = (total + 7) // 8
    body = body_bits + [0] * (cnt * 8 - total)
    w = Writer()
    w.bits = bits[:fill_start]
    w.put(6, 3)
    if cnt >= 15:
        w.put(15, 4)
        w.put(cnt - 14, 8)
    else:
        w.put(cnt, 4)
    w.put(ext_type, 4)
    if ext_type == 14:
        w.put(crc10(body), 10)
    w.bits += body + tail
    w.put(7, 3)
    payload = to_bytes(w.bits)
    header = bytearray(frame[:7])
    length = 7 + len(payload)
    header[3] = (header[3] & 0xFC) | (length >> 11)
    header[4] = (length >> 3) & 0xFF
    header[5] = (header[5] & 0x1F) | ((length & 7) << 5)
    return bytes(header) + payload


# --- variants ------------------------------------------------------------------------

def with_extra2(h, bands, gains, interpol, smoothing):
    h["lim_bands"], h["lim_gains"], h["interpol"], h["smoothing"] = bands, gains, interpol, smoothing


def regrid(p, cls, n):
    """Every channel's envelopes spread over a new grid of n envelopes (FIXFIX, FIXVAR or
    VARVAR), each new envelope taking the levels of the old one that covers its start;
    two noise envelopes when n > 1."""
    for ch in p["channels"]:
        old = ch["grid"]
        if old.get("borders") is None:
            return False
        res = old["res"][0]
        env = ch["env"][0]
        if cls == 0:
            g = {"cls": 0, "n": n, "res": [res] * n, "ptr": 0}
        elif cls == 1:
            g = {"cls": 1, "n": n, "res": [res] * n, "vb1": 0, "rel1": [1] * (n - 1), "ptr": 0}
        else:
            g = {"cls": 3, "n": n, "res": [res] * n, "vb0": 0, "vb1": 0, "rel0": [1] * (n // 2),
                 "rel1": [1] * (n - 1 - n // 2), "ptr": 0}
        g["nq"] = 2 if n > 1 else 1
        ch["grid"] = g
        ch["env"] = [list(env) for _ in range(n)]
        ch["noise"] = [list(ch["noise"][0]) for _ in range(g["nq"])]
    return True


def fit_resolution(p, amp_header):
    """Levels read at one amplitude resolution, written at the new grid's."""
    for ch in p["channels"]:
        new_amp = amp_of(ch["grid"], amp_header)
        if new_amp != ch["amp"]:
            f = (lambda v: v // 2) if new_amp else (lambda v: 2 * v)
            ch["env"] = [[f(v) for v in vals] for vals in ch["env"]]


def couple(p, counts):
    """An uncoupled pair coded as level and balance (or a coupled pair split into left and
    right) with the standard's relation at 3.0 dB steps: L = level + 12 - balance-ish."""
    a, b = p["channels"]
    if a["coupling"] == 0:
        a["coupling"], b["coupling"] = 1, 2
        b["grid"] = dict(a["grid"])
        env_a = [[(x + y) // 2 for x, y in zip(ea, eb)] for ea, eb in zip(a["env"], b["env"])]
        env_b = [[max(8, min(16, 12 + (x - y) // (1 if a["amp"] else 2))) for x, y in zip(ea, eb)]
                 for ea, eb in zip(a["env"], b["env"])]
        noise_a = [[(x + y) // 2 for x, y in zip(qa, qb)] for qa, qb in zip(a["noise"], b["noise"])]
        noise_b = [[12] * len(q) for q in a["noise"]]
        a["env"], b["env"], a["noise"], b["noise"] = env_a, env_b, noise_a, noise_b
        b["invf"] = list(a["invf"])
    else:
        a["coupling"], b["coupling"] = 0, 0
        b["env"] = [list(e) for e in a["env"]]
        b["noise"] = [list(q) for q in a["noise"]]
    return True


def variants(name):
    nch = STREAMS[name][0]
    out = {}
    common = [("smoothing", lambda p, i: with_extra2(p["header"], 2, 2, 1, 0) if "header" in p else None),
              ("interpol0", lambda p, i: with_extra2(p["header"], 2, 2, 0, 1) if "header" in p else None),
              ("limiter0_gains3", lambda p, i: with_extra2(p["header"], 0, 3, 1, 1) if "header" in p else None),
              ("limiter3_gains0", lambda p, i: with_extra2(p["header"], 3, 0, 1, 0) if "header" in p else None),
              ("header_change", lambda p, i: with_extra2(p["header"], 1 if i < 10 else 3, 2, 1 if i < 10 else 0,
                                                           1) if "header" in p else None),
              ("crc", None),
              ("fixvar", lambda p, i: regrid(p, 1, 2)),
              ("varvar", lambda p, i: regrid(p, 3, 3)),
              ("fixfix4", lambda p, i: regrid(p, 0, 4)),
              ("sines", lambda p, i: [ch.__setitem__("harm", [1 if k % 3 == 1 else 0 for k in
                                                              range(STREAMS[name][1])]) for ch in p["channels"]])]
    if nch == 2:
        common.append(("coupling", lambda p, i: couple(p, STREAMS[name][1:4])))
    else:
        # From frame 10 on, the next header moves bs_stop_freq from 13 to 9: new band
        # tables (14 -> 10 high bands at 32 kHz) and a reset of the decoder's channels.
        common.append(("header_reset", None))
    for label, change in common:
        out[name + "_" + label] = change
    return out


# The band counts after the header_reset variant's change (he1_32m: bs_start_freq 14,
# bs_stop_freq 9, bs_freq_scale 1, bs_alter_scale 1, bs_noise_bands 2 at 32 kHz).
RESET_COUNTS = (10, 5, 2)


def resample_bands(p, counts):
    """Levels and sinusoid flags spread over another number of bands."""
    nh, nl, _ = counts
    for ch in p["channels"]:
        ch["env"] = [[vals[min(len(vals) - 1, k * len(vals) // (nh if r else nl))] for k in range(nh if r else nl)]
                     for vals, r in zip(ch["env"], ch["grid"]["res"])]
        if ch["harm"] is not None:
            ch["harm"] = [ch["harm"][min(len(ch["harm"]) - 1, k * len(ch["harm"]) // nh)] for k in range(nh)]


def craft(name):
    nch, nh, nl, nq = STREAMS[name][:4]
    counts = (nh, nl, nq)
    data = open(os.path.join(HERE, name + ".aac"), "rb").read()
    frames = adts_frames(data)[:FRAMES]
    results = {}
    for label, change in variants(name).items():
        state = {"amp": 1, "prev": [{"env": [0] * 48, "noise": [0] * 5} for _ in range(nch)]}
        out = []
        for i, frame in enumerate(frames):
            bits = to_bits(frame[7:])
            fill_start, start, end = find_fill(bits)
            p = parse_payload(bits, start, counts, nch, state)
            if change is not None:
                change(p, i)
            if label.endswith("header_reset") and i >= 10 and "header" in p:
                p["header"]["stop"] = 9
                state["out"] = RESET_COUNTS
            if "out" in state:
                resample_bands(p, state["out"])
            if "header" in p:
                state["amp"] = p["header"]["amp"]
            fit_resolution(p, state["amp"])
            body = write_payload(p, counts, nch, state["amp"])
            out.append(rebuild_frame(frame, fill_start, end, body, 14 if label.endswith("_crc") else 13))
        results[label] = b"".join(out)
    return results


def main():
    folder = os.path.join(HERE, "sbr_variants")
    if len(sys.argv) == 3 and sys.argv[1] == "--measure":
        for name in STREAMS:
            nch, _, _, _, rate, kx = STREAMS[name]
            for label in variants(name):
                path = os.path.join(folder, label + ".aac")
                with tempfile.TemporaryDirectory() as tmp:
                    ref = sbr_reference.decode("ffmpeg", path, nch, tmp)
                table = sbr_reference.band_table(ref, rate, kx * rate / 128)
                for q in ("hq", "lp"):
                    ours = sbr_reference.load(os.path.join(sys.argv[2], label + "_" + q + ".pcm"), nch)
                    full, low, high = sbr_reference.split_snr(ours, ref, rate, kx * rate / 128)
                    mean, p95 = sbr_reference.compare_tables(sbr_reference.band_table(ours, rate, kx * rate / 128),
                                                             table)
                    print("%s %s: full %.2f dB, low band %.2f dB, band energy mean %.2f dB, p95 %.2f dB"
                          % (label, q, full, low, mean, p95))
        return
    os.makedirs(folder, exist_ok=True)
    for name in STREAMS:
        nch, _, _, _, rate, kx = STREAMS[name]
        for label, data in craft(name).items():
            path = os.path.join(folder, label + ".aac")
            open(path, "wb").write(data)
            with tempfile.TemporaryDirectory() as tmp:
                table = sbr_reference.band_table(sbr_reference.decode("ffmpeg", path, nch, tmp), rate,
                                                 kx * rate / 128)
            with open(os.path.join(folder, label + ".bands"), "w") as f:
                for row in table:
                    f.write(" ".join("%.2f" % v for v in row) + "\n")
            print(label, len(data), "bytes")


if __name__ == "__main__":
    main()
