#!/usr/bin/env python3
"""Generator of dash-camera recordings and memory-card trees for tests.

  cardgen.py addtrack IN.mp4 OUT.mp4 [options]   add the camera's data track
  cardgen.py avi IN.mp4 OUT.avi                    the same H.264 and AAC as an AVI
  cardgen.py card OUTDIR --source IN.mp4 [options]  write a card folder tree

The data track holds one record per sample: "G$GPRMC" sentences (a drive along a route
with speed and heading) and 7-byte acceleration records beginning with 'M'. It is a
track with handler "sdsm" named "XBLB...", a null media header, an "esds" with
objectTypeIndication 0xD3 and the tables stts, stsc, stsz and stco (no stss).
Only the Python 3 standard library is used.
"""
import argparse
import math
import os
import random
import struct
import sys

# ---------------------------------------------------------------- box helpers


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def parse_boxes(data, start, end):
    """(type, start, header, end) of each box in data[start:end]."""
    out = []
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        if size < header or pos + size > end:
            raise ValueError("bad box at %d" % pos)
        out.append((kind, pos, header, pos + size))
        pos += size
    return out


CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf", b"udta"}


def rewrite(data, start, end, fn):
    """Rebuilds the boxes of data[start:end]; fn(kind, payload) returns new bytes or None."""
    out = b""
    for kind, s, h, e in parse_boxes(data, start, end):
        payload = data[s + h:e]
        new = fn(kind, payload)
        if new is not None:
            out += new
        elif kind in CONTAINERS:
            out += box(kind, rewrite(data, s + h, e, fn))
        else:
            out += box(kind, payload)
    return out


def chunk_offset_box(offsets, use_co64):
    if use_co64:
        return full_box(b"co64", 0, 0, struct.pack(">I", len(offsets)) + b"".join(struct.pack(">Q", o) for o in offsets))
    return full_box(b"stco", 0, 0, struct.pack(">I", len(offsets)) + b"".join(struct.pack(">I", o) for o in offsets))


def read_offsets(kind, payload):
    count = struct.unpack(">I", payload[4:8])[0]
    width = 8 if kind == b"co64" else 4
    fmt = ">Q" if width == 8 else ">I"
    return [struct.unpack(fmt, payload[8 + i * width:8 + (i + 1) * width])[0] for i in range(count)]


# ---------------------------------------------------------------- records

# A drive along a route: legs of (heading degrees, seconds, target km/h).
ROUTE = [(84.0, 20, 50.0), (120.0, 15, 65.0), (175.0, 20, 40.0), (265.0, 30, 80.0)]


def nmea_checksum(body):
    c = 0
    for ch in body.encode("ascii"):
        c ^= ch
    return "%02X" % c


def degrees_to_nmea(value, lat):
    hemi = ("N" if value >= 0 else "S") if lat else ("E" if value >= 0 else "W")
    value = abs(value)
    d = int(value)
    minutes = (value - d) * 60.0
    if lat:
        return "%02d%07.4f" % (d, minutes), hemi
    return "%03d%07.4f" % (d, minutes), hemi


class Drive:
    """Position, speed and heading of the car over time."""

    def __init__(self, lat, lon, start, seed):
        self.rng = random.Random(seed)
        self.lat, self.lon = lat, lon
        self.speed = 0.0  # km/h
        self.heading = ROUTE[0][0]
        self.start = start  # (year, month, day, hour, minute, second)
        self.t = 0.0
        self.accel = 0.0  # m/s^2 along the car
        self.turn = 0.0   # deg/s

    def leg(self, t):
        total = 0
        for heading, seconds, speed in ROUTE * 100:
            total += seconds
            if t < total:
                return heading, speed
        return ROUTE[-1][0], ROUTE[-1][2]

    def advance(self, dt):
        heading, target = self.leg(self.t)
        dv = max(-3.0, min(2.5, (target - self.speed) * 0.3))  # km/h per s
        self.accel = dv / 3.6
        self.speed = max(0.0, self.speed + dv * dt)
        diff = (heading - self.heading + 540.0) % 360.0 - 180.0
        self.turn = max(-15.0, min(15.0, diff))
        self.heading = (self.heading + self.turn * dt) % 360.0
        dist = self.speed / 3.6 * dt
        rad = math.radians(self.heading)
        self.lat += dist * math.cos(rad) / 111320.0
        self.lon += dist * math.sin(rad) / (111320.0 * math.cos(math.radians(self.lat)))
        self.t += dt

    def clock(self, t):
        y, mo, d, h, mi, s = self.start
        total = h * 3600 + mi * 60 + s + int(t)
        return y, mo, d, (total // 3600) % 24, (total // 60) % 60, total % 60

    def gprmc(self, t):
        y, mo, d, h, mi, s = self.clock(t)
        lat, ns = degrees_to_nmea(self.lat, True)
        lon, ew = degrees_to_nmea(self.lon, False)
        knots = self.speed / 1.852
        body = "GPRMC,%02d%02d%02d.00,A,%s,%s,%s,%s,%.1f,%.1f,%02d%02d%02d,,,A" % (
            h, mi, s, lat, ns, lon, ew, knots, self.heading, d, mo, y % 100)
        return ("G$" + body + "*" + nmea_checksum(body) + "\r\n").encode("ascii")

    def gsensor(self):
        # 500 raw units are one g; X along the car, Y across it, Z up (minus gravity).
        lateral = self.speed / 3.6 * math.radians(self.turn)
        x = self.accel / 9.8 * 500 + self.rng.gauss(0, 4)
        y = lateral / 9.8 * 500 + self.rng.gauss(0, 4)
        z = self.rng.gauss(0, 6)
        clamp = lambda v: max(-128, min(127, int(round(v))))
        return struct.pack(">cbbbBBB", b"M", clamp(x), clamp(y), clamp(z), 0, 0, 0)


def make_records(duration_ms, gps_rate, accel_rate, lat, lon, start, seed):
    """Sorted (time_ms, bytes) pairs; a GPS sentence comes before an acceleration
    record of the same time."""
    drive = Drive(lat, lon, start, seed)
    events = []
    if gps_rate > 0:
        step = 1000.0 / gps_rate
        events += [(int(round(i * step)), 0) for i in range(int(duration_ms / step + 1e-9) + 1) if i * step < duration_ms]
    if accel_rate > 0:
        step = 1000.0 / accel_rate
        events += [(int(round(i * step)), 1) for i in range(int(duration_ms / step + 1e-9) + 1) if i * step < duration_ms]
    events.sort()
    records = []
    now = 0
    for t, kind in events:
        if t > now:
            drive.advance((t - now) / 1000.0)
            now = t
        records.append((t, drive.gprmc(t / 1000.0) if kind == 0 else drive.gsensor()))
    return records


# ---------------------------------------------------------------- data track


def esds_payload(object_type, buffer_size, max_rate, avg_rate):
    def descr(tag, body):
        n = len(body)
        return bytes([tag, 0x80 | ((n >> 21) & 0x7F), 0x80 | ((n >> 14) & 0x7F), 0x80 | ((n >> 7) & 0x7F), n & 0x7F]) + body
    dsi = b""
    dcd = descr(4, bytes([object_type, (0x20 << 2) | 1]) + struct.pack(">I", buffer_size)[1:] +
                struct.pack(">II", max_rate, avg_rate) + dsi)
    sl = descr(6, b"\x02")
    es = descr(3, struct.pack(">HB", 0, 0) + dcd + sl)
    return es


def data_trak(records, track_id, movie_scale, duration_ms, entry_type, chunk_offsets, chunk_counts):
    sizes = [len(r) for _, r in records]
    times = [t for t, _ in records]
    deltas = [times[i + 1] - times[i] for i in range(len(times) - 1)]
    deltas.append(max(1, duration_ms - times[-1]) if times else 1)
    stts = []
    for d in deltas:
        if stts and stts[-1][1] == d:
            stts[-1][0] += 1
        else:
            stts.append([1, d])
    stsc = []
    for i, n in enumerate(chunk_counts):
        if not stsc or stsc[-1][1] != n:
            stsc.append((i + 1, n))
    media_duration = sum(deltas)
    total = sum(sizes)
    avg_rate = int(total * 8 * 1000 / max(1, media_duration))
    esds = full_box(b"esds", 0, 0, esds_payload(0xD3, max(sizes), avg_rate * 2, avg_rate))
    if entry_type == b"mp4v":
        body = b"\x00" * 16 + struct.pack(">HH", 0, 0) + struct.pack(">IIIH", 0x480000, 0x480000, 0, 1) + b"\x00" * 32 + \
            struct.pack(">Hh", 24, -1)
    else:
        body = b""
    entry = box(entry_type, b"\x00" * 6 + struct.pack(">H", 1) + body + esds)
    stsd = full_box(b"stsd", 0, 0, struct.pack(">I", 1) + entry)
    stbl = box(b"stbl", stsd +
               full_box(b"stts", 0, 0, struct.pack(">I", len(stts)) + b"".join(struct.pack(">II", c, d) for c, d in stts)) +
               full_box(b"stsc", 0, 0, struct.pack(">I", len(stsc)) + b"".join(struct.pack(">III", f, n, 1) for f, n in stsc)) +
               full_box(b"stsz", 0, 0, struct.pack(">II", 0, len(sizes)) + b"".join(struct.pack(">I", s) for s in sizes)) +
               chunk_offset_box(chunk_offsets, False))
    dinf = box(b"dinf", full_box(b"dref", 0, 0, struct.pack(">I", 1) + full_box(b"url ", 0, 1, b"")))
    minf = box(b"minf", full_box(b"nmhd", 0, 0, b"") + dinf + stbl)
    hdlr = full_box(b"hdlr", 0, 0, struct.pack(">I", 0) + b"sdsm" + b"\x00" * 12 + b"XBLB GPS/G-sensor\x00")
    mdhd = full_box(b"mdhd", 0, 0, struct.pack(">IIIIHH", 0, 0, 1000, media_duration, 0x55C4, 0))
    mdia = box(b"mdia", mdhd + hdlr + minf)
    movie_duration = media_duration * movie_scale // 1000
    matrix = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    tkhd = full_box(b"tkhd", 0, 1, struct.pack(">IIIII", 0, 0, track_id, 0, movie_duration) + b"\x00" * 8 +
                    struct.pack(">hhHH", 0, 0, 0, 0) + matrix + struct.pack(">II", 0, 0))
    return box(b"trak", tkhd + mdia)


def chunk_records(records):
    """Records grouped into one chunk per second of recording."""
    chunks = []
    for t, r in records:
        if not chunks or chunks[-1][0] != t // 1000:
            chunks.append([t // 1000, []])
        chunks[-1][1].append(r)
    return [c[1] for c in chunks]


def add_track(data, records, duration_ms, use_co64, moov_last, entry_type):
    top = parse_boxes(data, 0, len(data))
    kinds = [k for k, _, _, _ in top]
    if b"moov" not in kinds or b"mdat" not in kinds:
        raise ValueError("input needs one moov and one mdat")
    if kinds.count(b"mdat") != 1:
        raise ValueError("input needs exactly one mdat")
    ftyp = b"".join(data[s:e] for k, s, h, e in top if k == b"ftyp")
    _, ms, mh, me = [b for b in top if b[0] == b"moov"][0]
    _, ds, dh, de = [b for b in top if b[0] == b"mdat"][0]
    old_payload = ds + dh
    payload = data[ds + dh:de]

    mvhd = [b for b in parse_boxes(data, ms + mh, me) if b[0] == b"mvhd"][0]
    mv = data[mvhd[1] + mvhd[2]:mvhd[3]]
    movie_scale = struct.unpack(">I", mv[12:16])[0]
    next_id = struct.unpack(">I", mv[96:100])[0]

    chunks = chunk_records(records)
    record_bytes = b"".join(b"".join(c) for c in chunks)
    big = use_co64

    def build(new_payload_start):
        def fix(kind, body):
            if kind in (b"stco", b"co64"):
                offsets = [o - old_payload + new_payload_start for o in read_offsets(kind, body)]
                return chunk_offset_box(offsets, use_co64)
            if kind == b"mvhd":
                return box(kind, body[:96] + struct.pack(">I", next_id + 1) + body[100:])
            return None
        moov_body = rewrite(data, ms + mh, me, fix)
        base = new_payload_start + len(payload)
        offsets, counts = [], []
        for c in chunks:
            offsets.append(base)
            counts.append(len(c))
            base += sum(len(r) for r in c)
        trak = data_trak(records, next_id, movie_scale, duration_ms, entry_type, offsets, counts)
        if use_co64:
            trak = rewrite(trak, 0, len(trak), lambda k, b: chunk_offset_box(read_offsets(k, b), True) if k == b"stco" else None)
        return box(b"moov", moov_body + trak)

    mdat_header = 16 if big else 8
    body_size = len(payload) + len(record_bytes)
    mdat_head = (struct.pack(">I4sQ", 1, b"mdat", 16 + body_size) if big else struct.pack(">I4s", 8 + body_size, b"mdat"))
    if moov_last:
        start = len(ftyp) + mdat_header
        moov = build(start)
        return ftyp + mdat_head + payload + record_bytes + moov
    moov = build(0)
    start = len(ftyp) + len(moov) + mdat_header
    moov = build(start)
    return ftyp + moov + mdat_head + payload + record_bytes


def movie_duration_ms(data):
    top = parse_boxes(data, 0, len(data))
    _, ms, mh, me = [b for b in top if b[0] == b"moov"][0]
    mvhd = [b for b in parse_boxes(data, ms + mh, me) if b[0] == b"mvhd"][0]
    mv = data[mvhd[1] + mvhd[2]:mvhd[3]]
    scale, duration = struct.unpack(">II", mv[12:20])
    return duration * 1000 // scale


def parse_start(text):
    date, time = text.split("T")
    y, mo, d = (int(v) for v in date.split("-"))
    h, mi, s = (int(v) for v in time.split(":"))
    return y, mo, d, h, mi, s


def write_records_list(path, records):
    with open(path, "w") as f:
        for t, r in records:
            f.write("%d %s\n" % (t, r.hex()))


def read_records_list(path):
    """The (time_ms, bytes) pairs of a list in the format write_records_list writes."""
    records = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if fields:
                records.append((int(fields[0]), bytes.fromhex(fields[1] if len(fields) > 1 else "")))
    return records


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def cmd_addtrack(args):
    data = read_bytes(args.input)
    duration = movie_duration_ms(data)
    if args.records_in:
        records = read_records_list(args.records_in)
    else:
        records = make_records(duration, args.gps_rate, args.accel_rate, args.lat, args.lon, parse_start(args.start),
                               args.seed)
    out = add_track(data, records, duration, args.co64, args.moov_last, args.entry_type.encode("ascii"))
    with open(args.output, "wb") as f:
        f.write(out)
    if args.records:
        write_records_list(args.records, records)
    print("%s: %d records over %d ms" % (args.output, len(records), duration))


# ---------------------------------------------------------------- AVI recordings


def mp4_tracks(data):
    """The video and audio tracks of an MP4 as dicts: kind ("vide"/"soun"), timescale,
    samples [(offset, size, dts, key)], and the avcC (video) or AudioSpecificConfig
    (audio), picture size, sample rate and channels."""
    top = parse_boxes(data, 0, len(data))
    _, ms, mh, me = [b for b in top if b[0] == b"moov"][0]
    tracks = []
    for kind, ts, th, te in parse_boxes(data, ms + mh, me):
        if kind != b"trak":
            continue
        boxes = {}

        def collect(start, end):
            for k, s, h, e in parse_boxes(data, start, end):
                boxes.setdefault(k, (s, h, e))
                if k in (b"mdia", b"minf", b"stbl"):
                    collect(s + h, e)
        collect(ts + th, te)
        hs, hh, he = boxes[b"hdlr"]
        handler = data[hs + hh + 8:hs + hh + 12]
        if handler not in (b"vide", b"soun"):
            continue
        ds, dh, de = boxes[b"mdhd"]
        version = data[ds + dh]
        scale = struct.unpack(">I", data[ds + dh + (20 if version else 12):][:4])[0]

        def table(name, fmt):
            if name not in boxes:
                return None
            s, h, e = boxes[name]
            count = struct.unpack(">I", data[s + h + 4:s + h + 8])[0]
            size = struct.calcsize(fmt)
            return [struct.unpack(fmt, data[s + h + 8 + i * size:s + h + 8 + (i + 1) * size]) for i in range(count)]
        stsz_s, stsz_h, _ = boxes[b"stsz"]
        constant, count = struct.unpack(">II", data[stsz_s + stsz_h + 4:stsz_s + stsz_h + 12])
        sizes = [constant] * count if constant else [struct.unpack(">I", data[stsz_s + stsz_h + 12 + 4 * i:][:4])[0]
                                                     for i in range(count)]
        offsets = [o[0] for o in (table(b"stco", ">I") or table(b"co64", ">Q"))]
        stsc = table(b"stsc", ">III")
        deltas = []
        for n, d in table(b"stts", ">II"):
            deltas += [d] * n
        stss = table(b"stss", ">I")
        keys = set(k[0] for k in stss) if stss is not None else None
        samples, sample = [], 0
        for chunk, offset in enumerate(offsets):
            per_chunk = [e[1] for e in stsc if e[0] - 1 <= chunk][-1]
            for _ in range(per_chunk):
                if sample >= count:
                    break
                dts = sum(deltas[:sample])
                samples.append((offset, sizes[sample], dts, keys is None or sample + 1 in keys))
                offset += sizes[sample]
                sample += 1
        ss, sh, se = boxes[b"stsd"]
        entry = data[ss + sh + 8:se]
        track = {"kind": handler.decode(), "timescale": scale, "samples": samples,
                 "delta": deltas[0] if deltas else 1}
        if handler == b"vide":
            track["width"], track["height"] = struct.unpack(">HH", entry[32:36])
            at = entry.index(b"avcC") + 4
            track["avcc"] = entry[at:at + struct.unpack(">I", entry[at - 8:at - 4])[0] - 8]
        else:
            track["channels"], _, _, _, rate = struct.unpack(">HHHHI", entry[24:36])
            track["rate"] = rate >> 16
            esds = entry[entry.index(b"esds") + 8:]
            at = esds.index(b"\x05", esds.index(b"\x04") + 2)  # DecoderSpecificInfo tag
            length, pos = 0, at + 1
            while True:
                byte = esds[pos]
                pos += 1
                length = length << 7 | (byte & 0x7F)
                if not byte & 0x80:
                    break
            track["asc"] = esds[pos:pos + length]
            # The sample entry's channel count is a fixed 2; the AudioSpecificConfig's counts.
            if length >= 2:
                track["channels"] = (((track["asc"][0] << 8) | track["asc"][1]) >> 3) & 15 or track["channels"]
        tracks.append(track)
    return tracks


def avc_parameter_sets(avcc):
    """The SPS and PPS of an avcC record in start-code form, and the NAL length size."""
    out, pos = b"", 6
    for count_at in (5, None):
        count = (avcc[5] & 0x1F) if count_at else avcc[pos - 1]
        for _ in range(count):
            n = struct.unpack(">H", avcc[pos:pos + 2])[0]
            out += b"\x00\x00\x00\x01" + avcc[pos + 2:pos + 2 + n]
            pos += 2 + n
        pos += 1
    return out, (avcc[4] & 3) + 1


def to_start_codes(sample, length_size):
    out, pos = b"", 0
    while pos + length_size <= len(sample):
        n = int.from_bytes(sample[pos:pos + length_size], "big")
        out += b"\x00\x00\x00\x01" + sample[pos + length_size:pos + length_size + n]
        pos += length_size + n
    return out


def le_chunk(cid, payload):
    return cid + struct.pack("<I", len(payload)) + payload + (b"\x00" if len(payload) & 1 else b"")


def le_list(kind, list_type, payload):
    return kind + struct.pack("<I", 4 + len(payload)) + list_type + payload


def make_avi(data):
    """An AVI recording as the camera writes it, from an MP4 with H.264 and AAC: stream 0
    H.264 in start-code form (the parameter sets before every key frame), stream 1 raw
    AAC frames, chunks interleaved by time and an "idx1" index with the key flags."""
    tracks = mp4_tracks(data)
    video = [t for t in tracks if t["kind"] == "vide"][0]
    audio = [t for t in tracks if t["kind"] == "soun"][0]
    sets, length_size = avc_parameter_sets(video["avcc"])
    chunks = []
    for offset, size, dts, key in video["samples"]:
        frame = to_start_codes(data[offset:offset + size], length_size)
        chunks.append((dts / video["timescale"], 0, b"00dc", (sets if key else b"") + frame, key))
    for offset, size, dts, key in audio["samples"]:
        chunks.append((dts / audio["timescale"], 1, b"01wb", data[offset:offset + size], True))
    chunks.sort(key=lambda c: (c[0], c[1]))

    v_rate, v_scale = video["timescale"], video["delta"]
    g = math.gcd(v_rate, v_scale)
    v_rate, v_scale = v_rate // g, v_scale // g
    n_video, n_audio = len(video["samples"]), len(audio["samples"])
    v_max = max(len(c[3]) for c in chunks if c[1] == 0)
    a_max = max(len(c[3]) for c in chunks if c[1] == 1)
    avih = struct.pack("<IIIIIIIIII", 1000000 * v_scale // v_rate, 0, 0, 0x10, n_video, 0, 2, v_max,
                       video["width"], video["height"]) + b"\x00" * 16
    strh_v = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"H264", 0, 0, 0, 0, v_scale, v_rate, 0, n_video, v_max,
                         0xFFFFFFFF, 0, 0, 0, video["width"], video["height"])
    strf_v = struct.pack("<IiiHH4sIiiII", 40, video["width"], video["height"], 1, 24, b"H264",
                         video["width"] * video["height"] * 3, 0, 0, 0, 0)
    strh_a = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"auds", b"\x00" * 4, 0, 0, 0, 0, 1024, audio["rate"], 0, n_audio,
                         a_max, 0xFFFFFFFF, 0, 0, 0, 0, 0)
    total = sum(len(c[3]) for c in chunks if c[1] == 1)
    seconds = max(1e-3, n_audio * 1024 / audio["rate"])
    strf_a = struct.pack("<HHIIHHH", 0xFF, audio["channels"], audio["rate"], int(total / seconds), 1, 16,
                         len(audio["asc"])) + audio["asc"]
    hdrl = le_list(b"LIST", b"hdrl", le_chunk(b"avih", avih) +
                   le_list(b"LIST", b"strl", le_chunk(b"strh", strh_v) + le_chunk(b"strf", strf_v)) +
                   le_list(b"LIST", b"strl", le_chunk(b"strh", strh_a) + le_chunk(b"strf", strf_a)))
    movi, idx1 = b"", b""
    for _, _, cid, payload, key in chunks:
        idx1 += struct.pack("<4sIII", cid, 0x10 if key else 0, 4 + len(movi), len(payload))
        movi += le_chunk(cid, payload)
    return le_list(b"RIFF", b"AVI ", hdrl + le_list(b"LIST", b"movi", movi) + le_chunk(b"idx1", idx1))


# ---------------------------------------------------------------- card tree


def system_cfg(model, sensitivity, quality, mode, zone, car, dst):
    rec = bytearray(49)
    m = model.encode("ascii")[:15]
    rec[0:len(m)] = m
    struct.pack_into("<HHH", rec, 16, *sensitivity)
    rec[22], rec[23], rec[24], rec[25], rec[26], rec[27] = quality, mode, 0, 1, zone, 0
    c = car.encode("latin-1")[:19]
    rec[28:28 + len(c)] = c
    rec[48] = dst
    return bytes(rec)


def time_ini_cfg(model, when):
    rec = bytearray(28)
    m = model.encode("ascii")[:7]
    rec[0:len(m)] = m
    struct.pack_into("<6H", rec, 16, *when)
    return bytes(rec)


# (folder, subfolder, name pattern, letter[, extension]); MP4 unless the row says "avi";
# names use the camera's three shapes:
# A YYYYMMDD_HHMMSS_xxx_K (25), B YYMMDD_HHMMSS_K (19), C REC_YYYY_MM_DD_HH_MM_SS_K (29).
CARD_FILES = [
    ("INFINITE", "{ymd8}", "B", "I"), ("INFINITE", "{ymd8}", "B", "I"), ("INFINITE", "{ymd8}", "A", "I"),
    ("INFINITE", "{ymd8}", "C", "I"), ("INFINITE", "{ymd8}", "B", "P"),
    ("EVENT", "{ymd8}", "B", "E"), ("EVENT", "{ymd8}", "C", "E"),
    ("PARKING", "{ymd8}", "B", "P"), ("MOTION", "{ymd8}", "B", "M"), ("MANUAL", "{ymd8}", "A", "B"),
    ("INFINITE", "{ymd8}", "B", "I", "avi"), ("EVENT", "{ymd8}", "A", "E", "avi"),
]


def card_name(shape, when, letter, serial, ext="mp4"):
    y, mo, d, h, mi, s = when
    if shape == "A":
        return "%04d%02d%02d_%02d%02d%02d_%03d_%s.%s" % (y, mo, d, h, mi, s, serial, letter, ext)
    if shape == "B":
        return "%02d%02d%02d_%02d%02d%02d_%s.%s" % (y % 100, mo, d, h, mi, s, letter, ext)
    return "REC_%04d_%02d_%02d_%02d_%02d_%02d_%s.%s" % (y, mo, d, h, mi, s, letter, ext)


def cmd_card(args):
    source = read_bytes(args.source)
    duration = movie_duration_ms(source)
    start = parse_start(args.start)
    os.makedirs(args.output, exist_ok=True)
    for folder in ("INFINITE", "EVENT", "PARKING", "MOTION", "MANUAL"):
        os.makedirs(os.path.join(args.output, folder), exist_ok=True)
    lat, lon = args.lat, args.lon
    for i, row in enumerate(CARD_FILES):
        folder, sub, shape, letter = row[:4]
        ext = row[4] if len(row) > 4 else "mp4"
        seconds = i * 60
        h, mi, s = start[3], start[4] + seconds // 60, start[5]
        when = (start[0], start[1], start[2], (h + mi // 60) % 24, mi % 60, s)
        sub_name = sub.format(ymd8="%04d%02d%02d" % when[:3])
        os.makedirs(os.path.join(args.output, folder, sub_name), exist_ok=True)
        records = make_records(duration, args.gps_rate, args.accel_rate, lat, lon, when, args.seed + i)
        lat += 0.002
        lon += 0.003
        # The camera's AVI recordings carry no data track.
        data = make_avi(source) if ext == "avi" else add_track(source, records, duration, False, False, b"mp4v")
        with open(os.path.join(args.output, folder, sub_name, card_name(shape, when, letter, i + 1, ext)), "wb") as f:
            f.write(data)
    with open(os.path.join(args.output, "__system.cfg"), "wb") as f:
        f.write(system_cfg("CAM-100", (5, 5, 5), 3, 2, 12, args.car, 0))
    with open(os.path.join(args.output, "__time_ini.cfg"), "wb") as f:
        f.write(time_ini_cfg("CAM-100", start))
    with open(os.path.join(args.output, "version.txt"), "wb") as f:
        f.write(args.version.encode("latin-1"))
    print("%s: %d recordings" % (args.output, len(CARD_FILES)))


def cmd_avi(args):
    out = make_avi(read_bytes(args.input))
    with open(args.output, "wb") as f:
        f.write(out)
    print("%s: %d bytes" % (args.output, len(out)))


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)

    def common(q):
        q.add_argument("--gps-rate", type=float, default=1.0, help="GPS sentences per second")
        q.add_argument("--accel-rate", type=float, default=10.0, help="acceleration records per second")
        q.add_argument("--lat", type=float, default=37.5665, help="start latitude, degrees")
        q.add_argument("--lon", type=float, default=126.9780, help="start longitude, degrees")
        q.add_argument("--start", default="2024-05-12T08:30:15", help="UTC date and time of the first record")
        q.add_argument("--seed", type=int, default=1, help="noise seed of the acceleration records")

    a = sub.add_parser("addtrack", help="add the data track to an MP4")
    a.add_argument("input")
    a.add_argument("output")
    common(a)
    a.add_argument("--co64", action="store_true", help="64-bit chunk offsets and a 64-bit mdat size")
    a.add_argument("--moov-last", action="store_true", help="write moov after mdat")
    a.add_argument("--entry-type", default="mp4v", help="sample entry type of the data track")
    a.add_argument("--records", help="also write the records as 'time_ms hex' lines")
    a.add_argument("--records-in", help="take the records from such a list (damaged ones included) instead")
    a.set_defaults(fn=cmd_addtrack)

    v = sub.add_parser("avi", help="write an MP4's H.264 and AAC as an AVI recording")
    v.add_argument("input")
    v.add_argument("output")
    v.set_defaults(fn=cmd_avi)

    c = sub.add_parser("card", help="write a card folder tree with recordings and settings files")
    c.add_argument("output")
    c.add_argument("--source", required=True, help="MP4 from FFmpeg (H.264 + AAC) used for every recording")
    common(c)
    c.add_argument("--car", default="12GA3456", help="car number in __system.cfg")
    c.add_argument("--version", default="CAM-100 FW 1.02.07 2024-04-30\r\n", help="text of version.txt")
    c.set_defaults(fn=cmd_card)

    args = p.parse_args(argv)
    args.fn(args)


if __name__ == "__main__":
    main(sys.argv[1:])
