#!/usr/bin/env python3
"""mediatool on transport and program streams whose head was lost, on 192-byte packets and
on a start after the sound has ended. The files are made here from the committed 4-s
recordings (tests/data/mpegts/h264_aac_4s.ts: H.264 with a key frame every second + AAC;
tests/data/mpegps/mpeg4_mp2_4s.mpg: MPEG-4 Part 2 with a key picture every 12 + MP2).

- ts_packet, ts_byte: the TS cut 40 % in, on a packet boundary and 77 bytes past one;
  ps_pack, ps_byte: the PS cut at the first pack 40 % in and 1,001 bytes past 40 %;
  m2ts_byte: the TS with a 4-byte time code before every packet (as camcorders write
  .MTS files), cut 40 % in plus 77 bytes. Each is described as its container with its
  picture and sound tracks, and plays to its end: the pictures shown are the whole
  file's from the first key frame whose PES packet lies wholly after the cut (found here
  from the file's own packets and their random-access flags or VOP types) to the last,
  and the picture track is never reported as failed (the TS's sound plays too; MPEG
  audio has no decoder).
- m2ts: the whole TS with the 4-byte time codes plays as the TS does (every picture).
- sound_ended: the TS with its sound packets after 1.5 s replaced by null packets,
  started at 3 s: nothing is reported about the sound track, and the pictures from
  the key frame at 3 s play.

    lost_head_checks.py MEDIATOOL SOURCE_DIR WORK_DIR CASE
"""
import hashlib
import os
import subprocess
import sys

MEDIATOOL, SOURCE, WORK, CASE = sys.argv[1:5]
TS = os.path.join(SOURCE, "tests/data/mpegts/h264_aac_4s.ts")
PS = os.path.join(SOURCE, "tests/data/mpegps/mpeg4_mp2_4s.mpg")
VIDEO_PID, AUDIO_PID = 0x100, 0x101


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def play(path, *extra):
    y4m = path + ".y4m"
    run = subprocess.run([MEDIATOOL, "play", path, "--timeout", "60", "--y4m", y4m, *extra],
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        fail("play %s ended with %d: %s" % (path, run.returncode, run.stderr))
    return pictures(y4m), run.stderr


def pictures(y4m):
    """The hashes of the pictures in a Y4M file, in order."""
    data = open(y4m, "rb").read() if os.path.exists(y4m) else b""
    if b"\n" not in data:
        return []
    header = data[:data.index(b"\n")].split()
    width = int([h for h in header if h.startswith(b"W")][0][1:])
    height = int([h for h in header if h.startswith(b"H")][0][1:])
    size = width * height * 3 // 2
    out, at = [], data.index(b"\n") + 1
    while at < len(data):
        at = data.index(b"\n", at) + 1
        out.append(hashlib.md5(data[at:at + size]).hexdigest())
        at += size
    return out


def info(path):
    run = subprocess.run([MEDIATOOL, "info", path], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        fail("info %s: %s" % (path, run.stderr))
    return run.stdout


def ts_video_units(ts):
    """(position, key) of each video PES packet of the TS, in order."""
    units = []
    for at in range(0, len(ts) - 187, 188):
        p = ts[at:at + 188]
        if (p[1] & 0x1F) << 8 | p[2] != VIDEO_PID or not p[1] & 0x40:
            continue
        key = bool(p[3] & 0x20 and p[4] > 0 and p[5] & 0x40)
        units.append((at, key))
    return units


def ps_video_pictures(ps):
    """(position of the PES packet holding its VOP start code, key) of each VOP."""
    stream, owners = bytearray(), []
    at = 0
    while True:
        at = ps.find(b"\x00\x00\x01\xe0", at)
        if at < 0:
            break
        length = ps[at + 4] << 8 | ps[at + 5]
        header = 9 + ps[at + 8]
        payload = ps[at + header:at + 6 + length]
        owners.append((len(stream), at))
        stream += payload
        at += 6 + length
    result = []
    code = stream.find(b"\x00\x00\x01\xb6")
    while code >= 0:
        owner = [pos for start, pos in owners if start <= code][-1]
        result.append((owner, stream[code + 4] >> 6 == 0))
        code = stream.find(b"\x00\x00\x01\xb6", code + 4)
    return result


def first_key_after(units, cut):
    for index, (position, key) in enumerate(units):
        if position >= cut and key:
            return index
    fail("no key frame after the cut")


def with_time_codes(ts):
    return b"".join(b"\x00\x12\x34\x56" + ts[i:i + 188] for i in range(0, len(ts), 188))


def check_cut(whole_path, cut_bytes, container, key_index, sound_plays):
    cut_path = os.path.join(WORK, CASE + ".cut")
    open(cut_path, "wb").write(cut_bytes)
    described = info(cut_path)
    if '"container":"%s"' % container not in described or '"video":[{' not in described or \
            '"audio":[{' not in described:
        fail("the cut file is described as " + described)
    whole, _ = play(whole_path)
    shown, errors = play(cut_path)
    if "video track did not play" in errors:
        fail("the pictures did not play: " + errors)
    if sound_plays and "sound track did not play" in errors:
        fail("the sound did not play: " + errors)
    if shown != whole[key_index:]:
        first = whole.index(shown[0]) if shown and shown[0] in whole else None
        fail("%d pictures shown, from the whole file's picture %s; expected %d from picture %d" %
             (len(shown), first, len(whole) - key_index, key_index))
    print("%s: %d pictures from the whole file's picture %d" % (CASE, len(shown), key_index))


def main():
    os.makedirs(WORK, exist_ok=True)
    ts = open(TS, "rb").read()
    ps = open(PS, "rb").read()
    whole_ts = os.path.join(WORK, "whole.ts")
    whole_ps = os.path.join(WORK, "whole.mpg")
    open(whole_ts, "wb").write(ts)
    open(whole_ps, "wb").write(ps)
    packet_cut = len(ts) * 2 // 5 // 188 * 188
    if CASE == "ts_packet":
        check_cut(whole_ts, ts[packet_cut:], "mpeg-ts", first_key_after(ts_video_units(ts), packet_cut), True)
    elif CASE == "ts_byte":
        cut = packet_cut + 77
        check_cut(whole_ts, ts[cut:], "mpeg-ts", first_key_after(ts_video_units(ts), cut), True)
    elif CASE == "m2ts_byte":
        cut = packet_cut + 77
        check_cut(whole_ts, with_time_codes(ts)[packet_cut // 188 * 192 + 77:], "mpeg-ts",
                  first_key_after(ts_video_units(ts), cut), True)
    elif CASE == "m2ts":
        check_cut(whole_ts, with_time_codes(ts), "mpeg-ts", 0, True)
    elif CASE == "ps_pack":
        cut = ps.index(b"\x00\x00\x01\xba", len(ps) * 2 // 5)
        check_cut(whole_ps, ps[cut:], "mpeg-ps", first_key_after(ps_video_pictures(ps), cut), False)
    elif CASE == "ps_byte":
        cut = len(ps) * 2 // 5 + 1001
        check_cut(whole_ps, ps[cut:], "mpeg-ps", first_key_after(ps_video_pictures(ps), cut), False)
    elif CASE == "sound_ended":
        quiet = bytearray(ts)
        half = len(ts) * 3 // 8 // 188 * 188
        for at in range(half, len(ts), 188):
            if (quiet[at + 1] & 0x1F) << 8 | quiet[at + 2] == AUDIO_PID:
                quiet[at + 1:at + 3] = b"\x1f\xff"
        path = os.path.join(WORK, "sound_ended.ts")
        open(path, "wb").write(bytes(quiet))
        whole, _ = play(whole_ts)
        shown, errors = play(path, "--start", "3000")
        if "track did not play" in errors:
            fail("a track was reported: " + errors)
        if not shown or shown != whole[75:]:
            fail("%d pictures shown from 3 s; expected the last %d" % (len(shown), len(whole) - 75))
        print("sound_ended: nothing reported, %d pictures" % len(shown))
    else:
        fail("unknown case " + CASE)


main()
