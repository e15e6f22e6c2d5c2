#!/usr/bin/env python3
"""Writes FILE.packets.txt for an MPEG transport or program stream: the samples the
transport and program stream readers must deliver, in the format of
make_packet_list.py (tests/support/packet_list.h).

  pes_packet_list.py FILE

ffprobe parses the elementary streams of these containers and lists one packet per
audio frame, where the readers deliver one PES payload per audio sample. So this script
takes the PES packets apart itself and lists, per audio stream, one packet per PES
payload, checked against ffprobe's frames: in a transport stream every payload must be
exactly a run of frames (sizes adding up, the first frame's time the payload's); in a
program stream, where frames run across payloads, the payloads must add up to the
frames and each payload's time stamp must be the time of the first frame that begins
in it (a payload without one keeps the time before it). Video streams are ffprobe's packets as they are: in a transport stream each
must be one PES payload (checked); in a program stream the reader cuts pictures out of
the video stream as ffprobe does. Python 3 standard library and ffprobe only.
"""
import json
import struct
import subprocess
import sys

path = sys.argv[1]
data = open(path, "rb").read()
probe = json.loads(subprocess.check_output(
    ["ffprobe", "-v", "error", "-show_streams", "-show_packets", "-of", "json", path]))


def timestamp(b):
    return (b[0] >> 1 & 7) << 30 | (b[1] << 8 | b[2]) >> 1 << 15 | (b[3] << 8 | b[4]) >> 1


def pes_header(p):
    """(bytes of the PES header at p, start code on; its DTS, else PTS, else None),
    or None."""
    if len(p) < 9 or p[:3] != b"\x00\x00\x01":
        return None
    if p[6] & 0xC0 == 0x80:
        flags = p[7] >> 6
        time = timestamp(p[14:19]) if flags == 3 else timestamp(p[9:14]) if flags == 2 else None
        return 9 + p[8], time
    i = 6
    while i < len(p) and p[i] == 0xFF:
        i += 1
    if i < len(p) and p[i] & 0xC0 == 0x40:
        i += 2
    if p[i] & 0xF0 == 0x20:
        return i + 5, timestamp(p[i:i + 5])
    if p[i] & 0xF0 == 0x30:
        return i + 10, timestamp(p[i + 5:i + 10])
    return i + 1, None


def ts_units():
    """{pid: [[payload size, time], ...]} of every PES unit, the last one ending with the
    file. Packets of 192 bytes (M2TS) carry a 4-byte time code before each."""
    units, current = {}, {}
    stride, lead = (192, 4) if m2ts else (188, 0)
    for at in range(lead, len(data) - 187, stride):
        pkt = data[at:at + 188]
        assert pkt[0] == 0x47, "sync lost at %d" % at
        pid = (pkt[1] & 0x1F) << 8 | pkt[2]
        control = pkt[3] >> 4 & 3
        if not control & 1:
            continue
        offset = 5 + pkt[4] if control & 2 else 4
        payload = pkt[offset:]
        if pkt[1] & 0x40:
            if pid in current:
                units.setdefault(pid, []).append(current[pid])
            header = pes_header(payload)
            if header is None:
                current.pop(pid, None)
                continue
            current[pid] = [len(payload) - header[0], header[1]]
        elif pid in current:
            current[pid][0] += len(payload)
    for pid, size in current.items():
        units.setdefault(pid, []).append(size)
    return units


def ps_units():
    """{stream id (sub-stream id for private stream 1): [[payload size, time], ...]}."""
    units = {}
    at = 0
    while True:
        at = data.find(b"\x00\x00\x01", at)
        if at < 0 or at + 6 > len(data):
            return units
        code = data[at + 3]
        if code in (0xB9, 0xBA, 0xBB) or code < 0xBC:
            at += 4 if code != 0xBA else 4
            continue
        length = struct.unpack(">H", data[at + 4:at + 6])[0]
        end = at + 6 + length
        if code == 0xBD or 0xC0 <= code <= 0xEF:
            header, time = pes_header(data[at:end])
            payload = data[at + header:end]
            sid = code
            if code == 0xBD:
                sid = payload[0]
                payload = payload[4:] if 0x80 <= sid <= 0x9F else payload[7:] if 0xA0 <= sid <= 0xBF else payload[1:]
            units.setdefault(sid, []).append([len(payload), time])
        at = end


m2ts = data[4:5] == b"\x47" and data[196:197] == b"\x47"
transport = data[:1] == b"\x47" or m2ts
units = ts_units() if transport else ps_units()
out = []
for st in probe["streams"]:
    kind = {"audio": 1, "video": 2}.get(st["codec_type"])
    if kind is None:
        continue
    sid = int(st["id"], 16)
    if not transport and sid > 0xFF:
        sid &= 0xFF
    num, den = (int(v) for v in st["time_base"].split("/"))
    packets = sorted((p for p in probe["packets"] if p["stream_index"] == st["index"]), key=lambda p: int(p["dts"]))
    rows = []
    if kind == 2:
        if transport:
            sizes = [int(p["size"]) for p in packets]
            assert sizes == [size for size, _ in units[sid]], "%s: video PES sizes differ from ffprobe's" % path
        rows = [(int(p["dts"]), int(p["size"]), 1 if "K" in p["flags"] else 0) for p in packets]
    elif transport:
        # Each payload is a run of whole frames, timed as its first frame.
        frames = iter(packets)
        for size, _ in units[sid]:
            first = next(frames)
            total = int(first["size"])
            while total < size:
                total += int(next(frames)["size"])
            assert total == size, "%s: PES payload of %d bytes is no run of frames" % (path, size)
            rows.append((int(first["dts"]), size, 1))
        assert next(frames, None) is None, "%s: frames after the last PES payload" % path
    else:
        # Frames run across payloads here. A payload's time stamp is that of the first
        # frame beginning in it; a payload without one keeps the time before it.
        # ffprobe keeps the 3-byte LPCM header in its packets; the reader does not.
        header = 3 if 0xA0 <= sid <= 0xBF else 0
        starts, offset = [], 0
        for p in packets:
            starts.append((offset, int(p["dts"])))
            offset += int(p["size"]) - header
        assert sum(size for size, _ in units[sid]) == offset, "%s: payloads and frames differ" % path
        offset, time = 0, None
        for size, stamp in units[sid]:
            if stamp is not None:
                inside = [dts for at, dts in starts if offset <= at < offset + size]
                assert inside and inside[0] == stamp, "%s: time stamp %d is no frame's" % (path, stamp)
                time = stamp
            rows.append((time, size, 1))
            offset += size
    out.append("stream %d %d" % (kind, den) + (" %d" % num if num != 1 else ""))
    first = rows[0][0]
    for dts, size, key in rows:
        out.append("%d %d 0 %d %d" % (kind, dts - first, size, key))
open(path + ".packets.txt", "w").write("\n".join(out) + "\n")
