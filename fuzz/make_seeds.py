#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

    fuzz/make_seeds.py [OUTDIR]      (default: fuzz/corpus beside this script)

Small inputs (a few KB each) made with FFmpeg (libx264, the native AAC encoder) and the
recording generator tools/cardgen/cardgen.py, plus a few files cut from tests/data and
crafted CLF files (see fuzz/corpus/README.md). The seeds are committed: only re-run this to change them. Needs
ffmpeg on the PATH; everything else is the Python 3 standard library.
"""
import base64
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "cardgen"))
import cardgen  # noqa: E402

SEPARATOR = b"NEXT"  # packet separator of fuzz/fuzz_packets.h

# Inputs that runs from an empty corpus found, kept as seeds so that every run goes over
# them again: (target, file name, bytes).
FOUND_INPUTS = [
    # A JPEG still (the probe's choice for the ASF target too) whose seek to 333 ms
    # reported 333 while the picture stands at 0.
    ("asf_reader_fuzzer", "jpeg_seek.jpg", bytes.fromhex("ffd8d8cfd8d808")),
    # A 64-byte program stream with one sound packet hours after its first time stamp:
    # the audio-led seek to 0 reported 0.
    ("mp4_reader_fuzzer", "ps_audio_led_seek.mpg", bytes.fromhex(
        "000001ba000001bdffffffff3f3fffff52494646babda7ba00ff000001ba0000"
        "01bdff6bffff3f3fffff46465249babda7ba00ff01006e0001006e003f")),
    # A one-component (grey) picture, which the plug-in hands out without chroma planes.
    ("jpeg_decoder_fuzzer", "grey_frames.jpg", base64.b64decode(
        "/9j////////AAAsIAAYA3gEBEQD//9n////////AAAsIAAYA3gEBEQD//+AADkpGWFg6////////////"
        "/////////////////////////////////////////////////////////////////+AADkr/////////"
        "////7///////z///////////////////////////////////////////////////////////////////"
        "///////////////////////////zB/////////////////////////P/2P///////wEnAIAAAAAAAAGA")),
]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def video_source(size="64x48", rate=10, seconds=0.8):
    return ["-f", "lavfi", "-i", "testsrc=size=%s:rate=%d:duration=%s" % (size, rate, seconds)]


def audio_source(rate=8000, seconds=0.8, channels=1):
    layout = "mono" if channels == 1 else "stereo"
    return ["-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=%d:duration=%s,aformat=channel_layouts=%s" % (rate, seconds, layout)]


X264_BASELINE = ["-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-preset", "veryfast"]


# ---------------------------------------------------------------- MP4 tables


def boxes(data, start, end):
    return [(kind, s, h, e) for kind, s, h, e in cardgen.parse_boxes(data, start, end)]


def child(data, parent, kind):
    _, s, h, e = parent
    for b in boxes(data, s + h, e):
        if b[0] == kind:
            return b
    return None


def payload(data, b):
    return data[b[1] + b[2]:b[3]]


def tracks(data):
    """(handler, sample entry payload, [sample bytes]) of every track of an MP4 file."""
    moov = [b for b in boxes(data, 0, len(data)) if b[0] == b"moov"][0]
    out = []
    for trak in boxes(data, moov[1] + moov[2], moov[3]):
        if trak[0] != b"trak":
            continue
        mdia = child(data, trak, b"mdia")
        handler = payload(data, child(data, mdia, b"hdlr"))[8:12]
        stbl = child(data, child(data, mdia, b"minf"), b"stbl")
        stsd = payload(data, child(data, stbl, b"stsd"))
        entry = stsd[8 + 8:8 + struct.unpack(">I", stsd[8:12])[0]]
        stsz = payload(data, child(data, stbl, b"stsz"))
        constant, count = struct.unpack(">II", stsz[4:12])
        sizes = [constant] * count if constant else list(struct.unpack(">%dI" % count, stsz[12:12 + 4 * count]))
        stsc = payload(data, child(data, stbl, b"stsc"))
        runs = [struct.unpack(">III", stsc[8 + 12 * i:20 + 12 * i]) for i in range(struct.unpack(">I", stsc[4:8])[0])]
        offsets = cardgen.read_offsets(b"stco", payload(data, child(data, stbl, b"stco")))
        samples = []
        n = 0
        for c, offset in enumerate(offsets):
            per_chunk = [r[1] for r in runs if r[0] <= c + 1][-1]
            for _ in range(per_chunk):
                if n == len(sizes):
                    break
                samples.append(data[offset:offset + sizes[n]])
                offset += sizes[n]
                n += 1
        out.append((handler, entry, samples))
    return out


def find_box(entry, kind):
    at = entry.find(kind)
    size = struct.unpack(">I", entry[at - 4:at])[0]
    return entry[at + 4:at - 4 + size]


def audio_specific_config(entry):
    esds = find_box(entry, b"esds")
    at = esds.index(b"\x05", 4 + 3)  # DecoderSpecificInfo tag after the ES and config descriptors
    while True:
        n, pos = 0, at + 1
        while True:
            n = (n << 7) | (esds[pos] & 0x7F)
            pos += 1
            if not esds[pos - 1] & 0x80:
                break
        if 0 < n <= 8 and pos + n <= len(esds):
            return esds[pos:pos + n]
        at = esds.index(b"\x05", at + 1)


# ---------------------------------------------------------------- targets


def write(outdir, target, name, data):
    folder = os.path.join(outdir, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def recordings(tmp):
    """name -> bytes of small MP4 files: camera recordings and their relatives."""
    src = os.path.join(tmp, "src.mp4")
    ffmpeg(*video_source(), *audio_source(), *X264_BASELINE, "-g", "4", "-b:v", "40k",
           "-c:a", "aac", "-b:a", "16k", "-movflags", "+faststart", src)
    data = cardgen.read_bytes(src)
    duration = cardgen.movie_duration_ms(data)
    records = cardgen.make_records(duration, 2.0, 10.0, 37.5665, 126.978, (2024, 5, 12, 8, 30, 15), 1)
    out = {
        "rec.mp4": cardgen.add_track(data, records, duration, False, False, b"mp4v"),
        "rec_moov_last.mp4": cardgen.add_track(data, records[::2], duration, False, True, b"mp4v"),
        "rec_co64.mp4": cardgen.add_track(data, records[:6], duration, True, False, b"mp4v"),
    }
    frag = os.path.join(tmp, "frag.mp4")
    ffmpeg("-i", src, "-c", "copy", "-movflags", "frag_keyframe+empty_moov", frag)
    out["frag.mp4"] = cardgen.read_bytes(frag)
    m4a = os.path.join(tmp, "stereo.m4a")
    ffmpeg(*audio_source(22050, 0.5, 2), "-c:a", "aac", "-b:a", "32k", "-movflags", "+faststart", m4a)
    out["stereo.m4a"] = cardgen.read_bytes(m4a)
    slices = os.path.join(tmp, "slices.mp4")
    ffmpeg(*video_source("96x64", 10, 0.6), *X264_BASELINE, "-g", "3", "-b:v", "60k",
           "-x264-params", "slices=3:ref=3:deblock=-2,1", "-movflags", "+faststart", slices)
    out["video_slices.mp4"] = cardgen.read_bytes(slices)
    return out


def h264_streams(tmp):
    variants = {
        "plain.264": ("64x48", ["-g", "4"]),
        "slices_refs.264": ("96x64", ["-g", "5", "-x264-params", "slices=3:ref=4"]),
        "deblock_off.264": ("64x48", ["-g", "8", "-x264-params", "no-deblock=1:ref=2"]),
        "intra_refresh.264": ("64x48", ["-x264-params", "intra-refresh=1:keyint=6"]),
        "crop_60x40.264": ("60x40", ["-g", "4"]),
        "qp_extremes.264": ("48x32", ["-g", "3", "-x264-params", "qpmin=0:qpmax=51:qp=46"]),
        "constrained_intra.264": ("64x48", ["-g", "6", "-x264-params", "constrained-intra=1"]),
    }
    out = {}
    for name, (size, extra) in variants.items():
        path = os.path.join(tmp, name)
        ffmpeg(*video_source(size, 10, 0.7), *X264_BASELINE, "-b:v", "40k", *extra, "-f", "h264", path)
        out[name] = cardgen.read_bytes(path)
    return out


def adts_streams(tmp):
    variants = {
        "mono_8k.aac": (8000, 1, ["-b:a", "16k"]),
        "stereo_44k_ms.aac": (44100, 2, ["-b:a", "96k", "-aac_ms", "1"]),
        "stereo_32k_is_pns.aac": (32000, 2, ["-b:a", "32k", "-aac_is", "1", "-aac_pns", "1"]),
        "mono_48k_tns.aac": (48000, 1, ["-b:a", "64k", "-aac_tns", "1"]),
        "stereo_16k_pce.aac": (16000, 2, ["-b:a", "24k", "-aac_pce", "1"]),
    }
    out = {}
    for name, (rate, channels, extra) in variants.items():
        path = os.path.join(tmp, name)
        src = ["-f", "lavfi", "-i",
               "anoisesrc=d=0.15:c=pink:r=%d:a=0.3:seed=7,aformat=channel_layouts=%s" % (
                   rate, "mono" if channels == 1 else "stereo")] if "pns" in name or "tns" in name \
            else audio_source(rate, 0.15, channels)
        ffmpeg(*src, "-c:a", "aac", *extra, "-f", "adts", path)
        out[name] = cardgen.read_bytes(path)
    return out


# One ADTS frame (48 kHz mono AAC-LC, 48 bytes) that FFmpeg's encoder would never write:
# every band in codebook 1 with a single non-zero line, and a TNS filter of order 12 with
# every 4-bit coefficient at 7, the end of the table: an all-pole filter of enormous gain.
HOSTILE_TNS_FRAME = bytes.fromhex(
    "fff14c40061ffc00c81407e900000000005d0c1ddddddddd"
    "ddc0004000000000000000000000000000000000000001c0")


def raw_aac_from(mp4):
    for handler, entry, samples in tracks(mp4):
        if handler == b"soun":
            return SEPARATOR.join([audio_specific_config(entry)] + samples[:12])
    raise ValueError("no audio track")


def with_empty_unit(raw):
    """The raw AAC input with an empty access unit after its fourth frame: a container's
    empty sample, which asks the decoder to conceal a frame."""
    packets = raw.split(SEPARATOR)
    return SEPARATOR.join(packets[:5] + [b""] + packets[5:])


def avcc_from(mp4):
    for handler, entry, samples in tracks(mp4):
        if handler == b"vide":
            return SEPARATOR.join([find_box(entry, b"avcC")] + samples[:10])
    raise ValueError("no video track")


def mp4v_seeds():
    """The MPEG-4 and H.263 test streams of tests/data/mp4v as track packets: a head of
    FourCC selector, width and height in macroblocks and the VOL, then one sample per
    picture (VOPs or H.263 pictures, as the tests split them)."""
    folder = os.path.join(ROOT, "tests", "data", "mp4v")
    seeds = {}
    for name, h263, mbw, mbh in (("default.m4v", 0, 5, 3), ("partitioned.m4v", 0, 5, 3),
                                 ("mv4_aic.m4v", 0, 5, 3), ("subqcif.h263", 1, 8, 6), ("plusptype.h263", 1, 8, 6),
                                 ("qpel.m4v", 0, 6, 4), ("gmc_zoom.m4v", 0, 6, 4), ("gmc_qpel.m4v", 0, 6, 4),
                                 ("bframes2.m4v", 0, 5, 3), ("partitioned_b.m4v", 0, 5, 3),
                                 ("interlaced_top1.m4v", 0, 6, 4), ("qpel_b.m4v", 0, 6, 4),
                                 ("xvid_qpel_b.m4v", 0, 6, 4), ("interlaced_qpel.m4v", 0, 6, 4),
                                 ("interlaced_qpel_p.m4v", 0, 8, 6), ("rvlc_80x48.m4v", 0, 5, 3),
                                 ("rvlc_64x64.m4v", 0, 4, 4), ("gmc_partitioned.m4v", 0, 5, 3),
                                 ("gmc_partitioned_rvlc.m4v", 0, 5, 3)):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        if h263:
            cuts = [i for i in range(len(data) - 2) if data[i] == 0 and data[i + 1] == 0 and data[i + 2] & 0xFC == 0x80]
            config = b""
        else:
            cuts = [i for i in range(len(data) - 3) if data[i:i + 4] == b"\x00\x00\x01\xb6"]
            config = data[:cuts[0]]
            cuts[0] = 0
        samples = [data[a:b] for a, b in zip(cuts, cuts[1:] + [len(data)])]
        head = bytes([h263, mbw - 1, mbh - 1]) + config
        seeds[name.replace(".", "_") + ".pkt"] = SEPARATOR.join([head] + samples[:8])
    return seeds


def data_track_packets(records):
    return SEPARATOR.join(struct.pack(">I", t) + r for t, r in records)


def data_file(name, limit=None):
    with open(os.path.join(ROOT, "tests", "data", name), "rb") as f:
        return f.read(limit) if limit else f.read()


def clf(video, audio, texts, chunks):
    """A small "CLF " file: (fourcc, config) video and (codec, config) audio descriptors,
    text FourCCs, and (kind id, time, payload) chunks, then the chunk of size 0."""
    out = b"CLF " + struct.pack(">II", 1000, len(video))
    for fourcc, config in video:
        out += struct.pack("<I", int.from_bytes(fourcc, "big")) + struct.pack(">7I", 64, 48, 25000, 0, 1000, 64,
                                                                             len(config)) + config
    out += struct.pack(">I", len(audio))
    for codec, config in audio:
        out += struct.pack(">8I", codec, 8000, 1, 16, 0, 1000, 64, len(config)) + config
    out += struct.pack(">I", len(texts))
    for fourcc in texts:
        out += struct.pack("<I", int.from_bytes(fourcc, "big")) + struct.pack(">4I", 1, 0, 1000, 64)
    out += struct.pack(">II", 0, 0)
    for kind, time, payload in chunks:
        out += kind + struct.pack(">III", time, len(payload), 0) + payload
    return out + b"vdat" + struct.pack(">III", 0, 0, 0)


def ogg_and_clf_seeds(outdir):
    """Seeds of the Ogg and CLF readers, from tests/data/ogg and tests/data/clf (see
    their READMEs) and a few crafted CLF files."""
    for name in ("vorbis_44k.ogg", "opus_48k.opus", "two_streams.ogg"):
        write(outdir, "ogg_reader_fuzzer", name, data_file("ogg/" + name))
    write(outdir, "ogg_reader_fuzzer", "fixture_cut.ogg", data_file("ogg/fixture.ogg", 5000))
    write(outdir, "clf_reader_fuzzer", "rec_basic_cut.clf", data_file("clf/rec_basic.clf", 6000))
    frames = [(b"vdat", 40 * i, bytes([i] * (20 + i))) for i in range(6)]
    frames += [(b"adat", 23 * i, bytes([0x21, i] * 5)) for i in range(8)]
    frames += [(b"tdat", 500, b"hello")]
    frames.sort(key=lambda c: c[1])
    write(outdir, "clf_reader_fuzzer", "all_kinds.clf",
          clf([(b"H264", b"\x00\x00\x00\x01\x67\x42")], [(255, b"\x15\x88")], [b"TEXT"], frames))
    write(outdir, "clf_reader_fuzzer", "two_of_each.clf",
          clf([(b"H264", b""), (b"MP4V", b"\x01")], [(255, b"\x15\x88"), (85, b"")], [b"TEXT", b"SAMI"],
              frames[:8]))
def flv_seeds(outdir):
    """Seeds of the FLV reader: the files of tests/data/flv (see make_flv.sh there), the
    one with the large onMetaData cut after its first pictures."""
    for name, limit in (("flv1_mp3.flv", None), ("flv1_pcm.flv", 6000), ("fixture.flv", None),
                        ("big_meta.flv", 14000), ("h264_aac.flv", 3000)):
        write(outdir, "flv_reader_fuzzer", name, data_file("flv/" + name, limit))


def rm_seeds(outdir):
    """Seeds of the RealMedia reader: the files of tests/data/rm (see make_rm.sh there),
    the corpus video file cut shorter."""
    for name, limit in (("rv10_144.rm", None), ("rv20_ac3_indx.rm", None), ("fixture-realmedia-audio.rm", 8000),
                        ("fixture-realmedia-video-cut.rm", 12000)):
        write(outdir, "rm_reader_fuzzer", name, data_file("rm/" + name, limit))


def rtsp_seeds():
    """(target, name, bytes) of the streaming parsers: SDP, RTSP messages, RTP payloads."""
    sdp = (b"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=control:*\r\na=range:npt=0-95.5\r\n"
           b"m=video 0 RTP/AVP 96\r\nb=AS:1200\r\na=rtpmap:96 H264/90000\r\na=framerate:29.97\r\n"
           b"a=fmtp:96 packetization-mode=1;profile-level-id=42e01e;sprop-parameter-sets=Z0LgHtoCgL0B,aM48gA==\r\n"
           b"a=control:stream=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
           b"a=fmtp:97 streamtype=5;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;config=1190\r\n"
           b"a=control:stream=1\r\n")
    latm = (b"v=0\r\nm=audio 0 RTP/AVP 98\r\na=rtpmap:98 MP4A-LATM/44100/2\r\n"
            b"a=fmtp:98 cpresent=0;config=400024203fc0;sbr-enabled=1\r\na=control:trackID=1\r\n"
            b"m=video 0 RTP/AVP 99\r\na=cliprect:0,0,144,176\r\na=control:trackID=2\r\n")
    reply = (b"RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Type: application/sdp\r\nContent-Base: rtsp://cam/live/\r\n"
             b"Content-Length: 28\r\n\r\nv=0\r\nm=video 0 RTP/AVP 96\r\n")
    play = (b"RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: ab+$c;timeout=60\r\nRange: npt=00:01:02.5-\r\n"
            b"RTP-Info: url=rtsp://cam/live/stream=0;seq=100;rtptime=9000,url=rtsp://cam/live/trackID=1;seq=7\r\n"
            b"\r\nRTSP/1.0 200 OK\r\nTransport: RTP/AVP;unicast;server_port=5000-5001;ssrc=1A2B3C4D\r\n\r\n"
            b"OPTIONS * RTSP/1.0\r\nCSeq: 9\r\n\r\n")

    def rtp(seq, ts, marker, payload):
        return struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | 96, seq, ts, 0x1234) + payload
    packets = [rtp(1, 0, False, b"\x78\x00\x03\x67\x42\x00\x00\x02\x68\xce"),
               rtp(2, 0, False, b"\x7c\x85" + b"\x11" * 40), rtp(3, 0, True, b"\x7c\x45" + b"\x22" * 20),
               rtp(4, 3000, True, b"\x00\x20\x00\x10\x00\x18abcde"), rtp(5, 6000, True, b"\xff\x05" + b"x" * 300)]
    def rtp_pt(pt, seq, ts, marker, payload):
        return struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | pt, seq, ts, 0x1234) + payload
    # The other payload formats (the target feeds every packet to every format's handler).
    mp4v = [rtp_pt(96, 1, 0, False, b"\x00\x00\x01\xb0\x01\x00\x00\x01\xb6\x10" + b"\x31" * 30),
            rtp_pt(96, 2, 0, True, b"\x32" * 40), rtp_pt(96, 4, 3000, True, b"\x00\x00\x01\xb6\x50\x33")]
    h263 = [rtp_pt(96, 1, 0, False, b"\x04\x00\x80\x02\x1c" + b"\x41" * 30),
            rtp_pt(96, 2, 0, True, b"\x00\x00" + b"\x42" * 20),
            rtp_pt(96, 3, 3000, True, b"\x06\x18\x77\x01\x02\x03\x80\x02" + b"\x43" * 10),
            rtp_pt(96, 4, 6000, True, b"\x02\x00\x55\x44")]
    amr = [rtp_pt(97, 1, 0, True, b"\xf0\x3c" + b"\x01" * 31),
           rtp_pt(97, 2, 160, False, b"\xf0\xbc\x3c" + b"\x02" * 62),
           rtp_pt(97, 4, 480, False, b"\x70\x84\xc4\x7c" + b"\x03" * 17),
           rtp_pt(97, 5, 640, False, b"\xf0\x44" + b"\x04" * 60)]
    speech = [rtp_pt(97, 1, 0, True, b"\x00\x02\x44\x10" + b"\x05" * 46),
              rtp_pt(97, 2, 480, False, b"\x00\x04" + b"\x01" * 34 + b"\x01" + b"\x06" * 3 + b"\x0e"),
              rtp_pt(97, 4, 960, False, b"\x2a\x02\x30\x50" + b"\x07" * 10)]
    # Interleaved groups (L = 1): EVRC, then QCELP, packets 0 and 1 of two frames each.
    interleaved = [rtp_pt(97, 1, 0, False, b"\x08\x01\x43" + b"\x10" * 32),
                   rtp_pt(97, 2, 160, False, b"\x09\x01\x41" + b"\x11" * 24),
                   rtp_pt(97, 3, 640, False, b"\x08\x04" + b"\x20" * 34 + b"\x02" + b"\x22" * 7),
                   rtp_pt(97, 5, 1120, False, b"\x09\x01" + b"\x21" * 3 + b"\x03" + b"\x23" * 16)]
    red = [rtp_pt(100, 1, 1000, True, b"\xe2\x00\x00\x00\x62hi"),
           rtp_pt(100, 2, 1300, False, b"\xe2\x04\xb0\x02\x62hithere"),
           rtp_pt(100, 4, 1900, False, b"\xe2\x09\x60\x01\xe2\x04\xb0\x01\x62abc"),
           rtp_pt(98, 5, 2200, False, b"plain text")]
    return [("sdp_parser_fuzzer", "camera.sdp", sdp), ("sdp_parser_fuzzer", "latm.sdp", latm),
            ("rtp_payload_fuzzer", "mp4v.bin", SEPARATOR.join(mp4v)),
            ("rtp_payload_fuzzer", "h263.bin", SEPARATOR.join(h263)),
            ("rtp_payload_fuzzer", "amr.bin", SEPARATOR.join(amr)),
            ("rtp_payload_fuzzer", "evrc_qcelp.bin", SEPARATOR.join(speech)),
            ("rtp_payload_fuzzer", "speech_interleaved.bin", SEPARATOR.join(interleaved)),
            ("rtp_payload_fuzzer", "t140_red.bin", SEPARATOR.join(red)),
            ("rtsp_message_fuzzer", "describe_reply.txt", reply), ("rtsp_message_fuzzer", "play_reply.txt", play),
            ("rtp_payload_fuzzer", "packets.bin", SEPARATOR.join(packets))]


def rtsp_control_seeds():
    """(target, name, bytes) of the control connection's receive path (two bytes that set
    the piece sizes, then what a server sends) and of the URL login parser."""
    def frame(channel, payload):
        return b"$" + bytes([channel]) + struct.pack(">H", len(payload)) + payload

    def rtp(pt, seq, ts, payload):
        return struct.pack(">BBHII", 0x80, 0x80 | pt, seq, ts, 0x1234) + payload
    rr = struct.pack(">BBHI", 0x80, 201, 1, 0x5678)
    play = (b"RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: ab;timeout=60\r\nRange: npt=0.000-\r\n"
            b"RTP-Info: url=rtsp://10.0.0.9:8554/live/trackID=0;seq=100;rtptime=9000,url=trackID=1;seq=7\r\n\r\n")
    media = (frame(0, rtp(96, 100, 9000, b"\x65" + b"\x11" * 60)) + frame(1, rr) + frame(10, rtp(97, 7, 0, b"\x00\x10\x00\x18abc"))
             + frame(11, rr) + frame(4, b"") + frame(0, b""))
    request = (b"OPTIONS * RTSP/1.0\r\nCSeq: 9\r\n\r\n"
               b"SET_PARAMETER rtsp://cam/live RTSP/1.0\r\nCSeq: 10\r\nContent-Length: 5\r\n\r\nhello"
               b"GET_PARAMETER rtsp://cam/live RTSP/1.0\r\nCSeq: 11\r\nSession: ab\r\n\r\n")
    bare_lf = b"RTSP/1.0 200 OK\nSession: ab\nContent-Length: 3\n\nabc"
    large = frame(0, rtp(96, 101, 9000, b"\x7c\x85" + b"\x22" * (65535 - 14)))
    return [("rtsp_control_fuzzer", "play_media_pieces1.bin", b"\x00\x01" + play + media),
            ("rtsp_control_fuzzer", "play_media_pieces7.bin", b"\x01\x02" + play + media + request),
            ("rtsp_control_fuzzer", "requests_pieces700.bin", b"\x02\x03" + request + media + bare_lf),
            ("rtsp_control_fuzzer", "largest_frame.bin", b"\x03\x04" + media + large + play),
            ("url_login_fuzzer", "plain.txt", b"rtsp://admin:12345@192.168.1.10:554/cam"),
            ("url_login_fuzzer", "escapes.txt", b"rtsp://a%40b:p%3Aw%00x@host/cam@night?x=1"),
            ("url_login_fuzzer", "at_in_password.txt", b"rtspt://u:p@ss@10.0.0.1/live/ch1"),
            ("url_login_fuzzer", "no_login.txt", b"rtsp://host/cam@night")]


def http_responses():
    """name -> a server's response as the HTTP client reads it (first byte: slice size)."""
    chunked = (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
               b"5;ext=1\r\nhello\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-T: 1\r\n\r\n")
    return {
        "chunked.txt": b"\x07" + chunked,
        "length.txt": b"\x01HTTP/1.0 200 OK\r\nContent-Length: 4\r\nServer: x\r\n\r\nbody",
        "status.txt": b"\x03HTTP/1.1 404 Not Found\r\ncontent-length:  9 \r\n\r\nnot found",
        "bare_lf.txt": b"\x02HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\nabc\n0\n\n",
        "bare_lf_head.txt": b"\x05HTTP/1.0 200 OK\nContent-Length: 4\nServer: x\r\n\nbody",
    }
# Seeds of the audio-file reader targets cut from tests/data: (target, name, file in
# tests/data, bytes kept).
AUDIO_FILE_SEEDS = [
    ("raw_audio_reader_fuzzer", "tags_v23.mp3", "rawaudio/tags_v23.mp3", 7000),
    ("raw_audio_reader_fuzzer", "tags_v24.mp3", "rawaudio/tags_v24.mp3", 1500),
    ("raw_audio_reader_fuzzer", "vbr_xing.mp3", "rawaudio/vbr_xing.mp3", 3000),
    ("raw_audio_reader_fuzzer", "adts.aac", "aac/fixture-adts-mpeg4-2.aac", 3000),
    ("raw_audio_reader_fuzzer", "adif.aac", "aac/lc_adif_44s.aac", 2000),
    ("raw_audio_reader_fuzzer", "fixture.amr", "rawaudio/fixture.amr", 2000),
    ("raw_audio_reader_fuzzer", "adts_stray_syncs.aac", "aac/s96k_48_stray.aac", 5000),
    ("raw_audio_reader_fuzzer", "adts_pce.aac", "aac/m16k_24_pce.aac", 3000),
    ("wav_reader_fuzzer", "s16le.wav", "wav/s16le.wav", 2000),
    ("wav_reader_fuzzer", "ima_adpcm.wav", "wav/ima_adpcm.wav", 2000),
    ("wav_reader_fuzzer", "four_channels.wav", "wav/four_channels.wav", 2000),
    ("wav_reader_fuzzer", "afsp_alaw.wav", "wav/M1F1-Alaw-AFsp.wav", 2000),
    ("qcp_reader_fuzzer", "qcelp.qcp", "wav/qcp.qcp", 3000),
]


def adts_frame_offsets(data):
    """The offsets of an ADTS stream's frames, by their aac_frame_length."""
    at, out = 0, []
    while at + 7 <= len(data):
        out.append(at)
        at += (data[at + 3] & 3) << 11 | data[at + 4] << 3 | data[at + 5] >> 5
    return out


def raw_audio_damage_seeds(outdir):
    """Damaged raw audio for the raw audio reader (see tests/readers/rawaudio): an ADTS
    header of length 0 mid-stream, ADTS behind 9,000 bytes of junk and MP3 behind 9,000
    zeros (past the first 8 KB the probe reads), channel configuration 0 with a
    4-channel element, an ID3 tag before nothing recognisable; and for the AAC core an
    ADTS stream whose first frame's data is damaged."""
    def test_file(folder, name, limit=None):
        with open(os.path.join(ROOT, "tests", "data", folder, name), "rb") as f:
            return f.read(limit) if limit else f.read()
    pce = bytearray(test_file("aac", "m16k_24_pce.aac", 3000))
    at = adts_frame_offsets(pce)[3]
    pce[at + 3] &= 0xFC
    pce[at + 4] = 0
    pce[at + 5] &= 0x1F
    write(outdir, "raw_audio_reader_fuzzer", "adts_zero_length.aac", bytes(pce))
    rng = random.Random(49)
    junk = bytes(rng.getrandbits(8) for _ in range(9000))
    write(outdir, "raw_audio_reader_fuzzer", "adts_behind_junk.aac", junk + test_file("aac", "m8k_32.aac", 2000))
    write(outdir, "raw_audio_reader_fuzzer", "mp3_behind_zeros.mp3", bytes(9000) + test_file("rawaudio", "cbr.mp3", 2000))
    write(outdir, "raw_audio_reader_fuzzer", "adts_pce_4ch.aac", test_file("rawaudio", "pce_4ch.aac"))
    write(outdir, "raw_audio_reader_fuzzer", "id3_no_stream.mp3", test_file("rawaudio", "tags_v24.mp3", 346) + b"x" * 600)
    aac = bytearray(test_file("aac", "m8k_32.aac", 3000))
    for i in range(7, adts_frame_offsets(aac)[1]):
        aac[i] = (i * 37 + 11) & 0xFF
    write(outdir, "aac_adts_fuzzer", "damaged_first_frame.aac", bytes(aac))


def jpeg_seeds(outdir, tmp):
    """Small JPEG pictures for the JPEG decoder and still reader targets: FFmpeg's motion
    JPEG in 4:2:0, 4:2:2 and 4:4:4, and the baseline, progressive and restart pictures of
    tests/data/jpeg."""
    for pix_fmt in ("yuvj420p", "yuvj422p", "yuvj444p", "gray"):
        out = os.path.join(tmp, pix_fmt + ".jpg")
        ffmpeg(*video_source("40x24", 1, 1), "-frames:v", "1", "-c:v", "mjpeg", "-pix_fmt", pix_fmt, out)
        data = cardgen.read_bytes(out)
        write(outdir, "jpeg_decoder_fuzzer", "mjpeg_" + pix_fmt + ".jpg", data)
        write(outdir, "jpg_reader_fuzzer", "mjpeg_" + pix_fmt + ".jpg", data)
    for name in ("testorig.jpg", "testimgp.jpg", "progressive_restart.jpg"):
        data = cardgen.read_bytes(os.path.join(ROOT, "tests", "data", "jpeg", name))
        write(outdir, "jpeg_decoder_fuzzer", name, data)
        write(outdir, "jpg_reader_fuzzer", name, data)


CORPUS = os.environ.get("CORPUS", "/work/shared/corpus/aac")


# The time-stamp cases below are the ones tests/support/pes_restamp.cpp makes for the
# tests (RestampPes): keep the two in step.
STAMP_RANGE = 1 << 33
HOUR = 3600 * 90000


def pes_stamps(data, transport):
    """The time-stamped PES headers of a transport or program stream, in file order:
    (stream id, position of the start code, offset of the PTS, offset of the DTS or
    None). Program stream packets are walked by their lengths."""
    def header(k):
        if k + 14 > len(data) or data[k:k + 3] != b"\x00\x00\x01" or not 0xC0 <= data[k + 3] <= 0xEF:
            return None
        o = k + 6
        if data[o] & 0xC0 == 0x80:  # MPEG-2 PES header
            flags = data[k + 7] >> 6
            return (data[k + 3], k, k + 9 if flags & 2 else None, k + 14 if flags == 3 else None)
        while o < k + 22 and data[o] == 0xFF:  # MPEG-1: stuffing, buffer size, then PTS
            o += 1
        if data[o] & 0xC0 == 0x40:
            o += 2
        return (data[k + 3], k, o if data[o] & 0xE0 == 0x20 else None, o + 5 if data[o] & 0xF0 == 0x30 else None)
    found = []
    if transport:
        for p in range(0, len(data) - 187, 188):
            if data[p] == 0x47 and data[p + 1] & 0x40:
                h = header(p + 4 + (1 + data[p + 4] if data[p + 3] & 0x20 else 0))
                if h and h[2] is not None:
                    found.append(h)
        return found
    k = 0
    while k + 6 <= len(data):
        if data[k:k + 3] != b"\x00\x00\x01":
            k = data.find(b"\x00\x00\x01", k + 1)
            if k < 0:
                break
            continue
        code = data[k + 3]
        h = header(k)
        if h and h[2] is not None:
            found.append(h)
        if code == 0xBA:
            k += 14 + (data[k + 13] & 7) if data[k + 4] & 0xC0 == 0x40 else 12
        elif code == 0xB9:
            k += 4
        else:
            k += 6 + (data[k + 4] << 8 | data[k + 5])
    return found


def read_stamp(data, o):
    b = data[o:o + 5]
    return ((b[0] >> 1) & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15 | b[3] << 7 | b[4] >> 1


def write_stamp(data, o, stamp):
    stamp %= STAMP_RANGE
    data[o:o + 5] = bytes([(data[o] & 0xF0) | ((stamp >> 29) & 0x0E) | 1, (stamp >> 22) & 0xFF,
                           ((stamp >> 14) & 0xFE) | 1, (stamp >> 7) & 0xFF, ((stamp << 1) & 0xFE) | 1])


def restamp(data, transport, case):
    """The file with its time stamps rewritten as the case says (PTS and DTS of a header
    moved alike):
      back_5s       from the middle of the file on, every stamp 5 s earlier
      near_zero     each stream's first stamp 0.1 s after 0, the rest from 1 s before 0
      late_end_cut  the middle video stamp an hour late, the file cut where the next
                    video PES begins (at its packet in a transport stream)
      late_middle   the middle video stamp an hour late
      ahead_1h      from the middle of the file on, every stamp an hour later
      wrap          the stamps moved so that the 33-bit clock wraps in the middle"""
    data = bytearray(data)
    headers = pes_stamps(data, transport)
    def stamp(h):
        return read_stamp(data, h[3] if h[3] is not None else h[2])
    video = [h for h in headers if h[0] >= 0xE0]
    middle = len(data) // 2
    base = min(stamp(h) for h in headers)
    shifts = {}
    seen = set()
    cut = len(data)
    for i, h in enumerate(headers):
        if case in ("back_5s", "ahead_1h"):
            shifts[i] = (-5 * 90000 if case == "back_5s" else HOUR) if h[1] >= middle else 0
        elif case == "near_zero":
            shifts[i] = -base + (9000 if h[0] not in seen else -90000)
            seen.add(h[0])
        elif case == "wrap":
            shifts[i] = -stamp(next(v for v in video if v[1] >= middle))
        elif h is video[len(video) // 2]:
            shifts[i] = HOUR
            if case == "late_end_cut":
                after = video[len(video) // 2 + 1][1]
                cut = after - after % 188 if transport else after
    for i, h in enumerate(headers):
        for o in h[2:]:
            if o is not None and shifts.get(i):
                write_stamp(data, o, read_stamp(data, o) + shifts[i])
    return bytes(data[:cut])


STAMP_CASES = ("back_5s", "near_zero", "late_end_cut", "late_middle", "ahead_1h", "wrap")


def write_damage_seeds(outdir):
    """Damaged copies of test files: an ASF with 7 zero bytes inserted at its middle (its
    packets out of line), MPEG-4 transport and program streams with their time stamps
    rewritten (restamp), and AVIs whose writer stopped: RIFF or "movi" size 0, an OpenDML
    file whose second form has no index, zeros over a chunk header."""
    def test_file(folder, name):
        with open(os.path.join(ROOT, "tests", "data", folder, name), "rb") as f:
            return f.read()
    avi = test_file("avi", "h264_aac.avi")
    movi = avi.find(b"movi") - 8
    write(outdir, "avi_reader_fuzzer", "riff_size0.avi", avi[:4] + bytes(4) + avi[8:])
    write(outdir, "avi_reader_fuzzer", "movi_size0.avi", avi[:movi + 4] + bytes(4) + avi[movi + 8:])
    for name in ("opendml_killed.avi", "pipe_zeros.avi"):
        write(outdir, "avi_reader_fuzzer", name, test_file("avi", name))
    asf = test_file("asf", "mpeg4_aac_MP4S.asf")
    write(outdir, "asf_reader_fuzzer", "inserted_bytes.asf", asf[:len(asf) // 2] + bytes(7) + asf[len(asf) // 2:])
    ts = test_file("mpegts", "mpeg4_mp2.ts")
    ps = test_file("mpegps", "mpeg4_mp2.mpg")
    write(outdir, "mpegts_reader_fuzzer", "jumped_pts.ts", restamp(ts, True, "late_middle"))
    write(outdir, "mpegps_reader_fuzzer", "jumped_pts.mpg", restamp(ps, False, "late_middle"))
    for case in STAMP_CASES:
        if case != "late_middle":
            write(outdir, "mpegts_reader_fuzzer", "stamps_%s.ts" % case, restamp(ts, True, case))
            write(outdir, "mpegps_reader_fuzzer", "stamps_%s.mpg" % case, restamp(ps, False, case))
    write_stream_damage_seeds(outdir, test_file)


def clear_unit_starts(ts, pid):
    """The transport stream with the unit-start flags of the PID's packets cleared after
    its first unit start."""
    data = bytearray(ts)
    seen = False
    for at in range(0, len(data) - 187, 188):
        if ((data[at + 1] & 0x1F) << 8 | data[at + 2]) == pid and data[at + 1] & 0x40:
            if seen:
                data[at + 1] &= 0xBF
            seen = True
    return bytes(data)


def write_stream_damage_seeds(outdir, test_file):
    """Program streams with 20,000 zero bytes inserted at the middle (longer than the
    start code search), the start of the one whose sound begins after its first hundred
    PES packets, and the start of the MPEG-4 one with a key picture every 12 (seeks land
    on them); the H.264 transport stream whose video lost its unit-start flags."""
    ps = test_file("mpegps", "mpeg4_mp2.mpg")
    write(outdir, "mpegps_reader_fuzzer", "zeros_20k.mpg", ps[:len(ps) // 2] + bytes(20000) + ps[len(ps) // 2:])
    write(outdir, "mpegps_reader_fuzzer", "late_audio.mpg", test_file("mpegps", "late_audio.mpg")[:65536])
    write(outdir, "mpegps_reader_fuzzer", "mpeg4_gop12.mpg", test_file("mpegps", "mpeg4_mp2_4s.mpg")[:24576])
    write(outdir, "mpegts_reader_fuzzer", "lost_unit_starts.ts",
          clear_unit_starts(test_file("mpegts", "h264_aac.ts"), 0x100))
    for mode in ("split", "pairs", "audio_split", "header_alone", "sets_once"):
        write(outdir, "mpegts_reader_fuzzer", "pes_%s.ts" % mode,
              repes(test_file("mpegts", "h264_aac.ts"), 0x100, 0x101, mode))
    # The MPEG-4 program stream with its first pack header alone, its head cut off; the
    # H.264 transport stream after 12 packets of itself an hour on; the 4 s program
    # stream with two 4 KB stretches swapped.
    write(outdir, "mpegps_reader_fuzzer", "one_pack_cut.mpg", one_pack(ps)[100:])
    ts = test_file("mpegts", "h264_aac.ts")
    write(outdir, "mpegts_reader_fuzzer", "stray_head.ts",
          join_copies(ts, True, [3600 * 90000])[:12 * 188] + ts)
    long_ps = bytearray(test_file("mpegps", "mpeg4_mp2_4s.mpg")[:32768])
    long_ps[8192:12288], long_ps[20480:24576] = long_ps[20480:24576], long_ps[8192:12288]
    write(outdir, "mpegps_reader_fuzzer", "swapped_stretches.mpg", bytes(long_ps))


def one_pack(ps):
    """The program stream with its first pack header alone: its system headers and later
    pack headers left out, as FFmpeg's muxer writes one before many packets."""
    out = bytearray()
    at = 0
    while at + 6 <= len(ps) and ps[at:at + 3] == b"\0\0\1":
        code = ps[at + 3]
        length = 6 + (ps[at + 4] << 8 | ps[at + 5])
        if code == 0xBA:
            length = 14 + (ps[at + 13] & 7) if ps[at + 4] & 0xC0 == 0x40 else 12
        if code not in (0xBA, 0xBB) or at == 0:
            out += ps[at:at + length]
        at += length
    return bytes(out)


def ts_packets_of(payload, pid, counter):
    """The payload over 188-byte packets of the PID, the first starting a unit, the last
    filled up with adaptation-field stuffing; counter is the PID's continuity counter."""
    out = bytearray()
    at, first = 0, True
    while at < len(payload) or first:
        n = min(184, len(payload) - at)
        head = bytes([0x47, (0x40 if first else 0) | (pid >> 8), pid & 0xFF, (0x10 if n == 184 else 0x30) | (counter & 15)])
        field = b""
        if n < 184:
            field = bytes([183 - n]) + (b"\x00" + b"\xff" * (182 - n) if n < 183 else b"")
        out += head + field + payload[at:at + n]
        at, first, counter = at + n, False, counter + 1
    return bytes(out), counter


def pes_units(ts):
    """The PES packets of a 188-byte transport stream, per PID in file order, each with the
    index of the packet it starts at."""
    units = {}
    for at in range(0, len(ts) - 187, 188):
        pid = (ts[at + 1] & 0x1F) << 8 | ts[at + 2]
        control = ts[at + 3] >> 4
        start = 4 + (1 + ts[at + 4] if control & 2 else 0)
        if not control & 1 or start >= 188:
            continue
        if ts[at + 1] & 0x40:
            units.setdefault(pid, []).append([at // 188, bytearray()])
        if pid in units:
            units[pid][-1][1] += ts[at + start:at + 188]
    return units


def repes(ts, video_pid, audio_pid, mode):
    """The transport stream with its PES packets cut otherwise, as other muxers and camera
    firmware write them: "split", every picture cut into PES packets of 60 bytes (only the
    first with the stamp); "pairs", two pictures in one PES packet under the first one's
    stamp; "audio_split", the sound cut into PES packets of 100 bytes whatever its frames;
    "header_alone", every video PES header alone in its packet; "sets_once", the SPS and
    PPS in the first picture only (a start after it gets them from the head)."""
    units = pes_units(ts)
    rewritten = {}

    def header_length(pes):
        return 9 + pes[8]

    def pes_with(header, data):
        length = len(header) - 6 + len(data)
        return bytes(header[:4]) + bytes([length >> 8 & 0xFF, length & 0xFF]) + bytes(header[6:]) + bytes(data)

    plain = b"\x00\x00\x01\xe0\x00\x00\x80\x00\x00"
    video = units.get(video_pid, [])
    if mode == "split":
        for index, pes in video:
            h = header_length(pes)
            data = pes[h:]
            pieces = [pes_with(pes[:h], data[:60])]
            pieces += [pes_with(plain, data[k:k + 60]) for k in range(60, len(data), 60)]
            rewritten[index] = (video_pid, pieces)
    elif mode == "pairs":
        for k in range(0, len(video), 2):
            index, pes = video[k]
            extra = video[k + 1][1][header_length(video[k + 1][1]):] if k + 1 < len(video) else b""
            rewritten[index] = (video_pid, [bytes(pes[:4]) + b"\x00\x00" + bytes(pes[6:]) + bytes(extra)])
            if k + 1 < len(video):
                rewritten[video[k + 1][0]] = (video_pid, [])
    elif mode == "audio_split":
        audio = units.get(audio_pid, [])
        sound = b"".join(bytes(pes[header_length(pes):]) for _, pes in audio)
        for n, (index, pes) in enumerate(audio):
            pieces = []
            if n == 0:
                h = header_length(pes)
                pieces = [pes_with(pes[:h], sound[:100])]
                pieces += [pes_with(b"\x00\x00\x01\xc0\x00\x00\x80\x00\x00", sound[k:k + 100])
                           for k in range(100, len(sound), 100)]
            rewritten[index] = (audio_pid, pieces)
    elif mode == "sets_once":
        rewritten[video[0][0]] = (video_pid, [bytes(video[0][1])])
        for index, pes in video[1:]:
            h = header_length(pes)
            data = bytes(pes[h:])
            cuts = [k for k in range(len(data) - 3) if data[k:k + 3] == b"\x00\x00\x01"] + [len(data)]
            kept = data[:cuts[0]]
            for a, b in zip(cuts, cuts[1:]):
                if data[a + 3] & 0x1F not in (7, 8):
                    kept += data[a:b]
            rewritten[index] = (video_pid, [bytes(pes[:4]) + b"\x00\x00" + bytes(pes[6:h]) + kept])
    elif mode == "header_alone":
        for index, pes in video:
            h = header_length(pes)
            rewritten[index] = (video_pid, [bytes(pes[:h]), None, bytes(pes[h:])])
    out = bytearray()
    counters = {}
    skip = set(p for p, _ in rewritten.values())
    for at in range(0, len(ts) - 187, 188):
        pid = (ts[at + 1] & 0x1F) << 8 | ts[at + 2]
        index = at // 188
        if index in rewritten:
            _, pieces = rewritten[index]
            k = 0
            while k < len(pieces):
                if k + 1 < len(pieces) and pieces[k + 1] is None:
                    # the header alone in its packet, its payload in packets of their own
                    packets, counters[pid] = ts_packets_of(pieces[k], pid, counters.get(pid, 0))
                    out += packets
                    rest, counters[pid] = ts_packets_of(pieces[k + 2], pid, counters[pid])
                    for r in range(0, len(rest), 188):
                        out += rest[r:r + 1] + bytes([rest[r + 1] & 0xBF]) + rest[r + 2:r + 188]
                    k += 3
                    continue
                packets, counters[pid] = ts_packets_of(pieces[k], pid, counters.get(pid, 0))
                out += packets
                k += 1
        elif pid not in skip:
            out += ts[at:at + 188]
    return bytes(out)


def join_copies(data, transport, shifts, audio_copies=None):
    """Copies of a clip one after the other, copy k's stamps moved by shifts[k] ticks;
    from copy audio_copies on the audio packets blanked (padding packets in a program
    stream, null packets in a transport stream), as tests/support/pes_restamp.cpp's
    JoinCopies makes them."""
    headers = pes_stamps(data, transport)
    audio_pids = set()
    if transport:
        for h in headers:
            if h[0] < 0xE0:
                p = h[1] - h[1] % 188
                audio_pids.add((data[p + 1] & 0x1F) << 8 | data[p + 2])
    out = bytearray()
    for k, shift in enumerate(shifts):
        copy = bytearray(data)
        blank = audio_copies is not None and k >= audio_copies
        for h in headers:
            for o in h[2:]:
                if o is not None:
                    write_stamp(copy, o, read_stamp(copy, o) + shift)
            if blank and h[0] < 0xE0 and not transport:
                copy[h[1] + 3] = 0xBE
        if blank and transport:
            for p in range(0, len(copy) - 187, 188):
                if (copy[p + 1] & 0x1F) << 8 | copy[p + 2] in audio_pids:
                    copy[p + 1] |= 0x1F
                    copy[p + 2] = 0xFF
        out += copy
    return bytes(out)


def mpeg_crc(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = (crc << 1 ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else crc << 1 & 0xFFFFFFFF
    return crc


def ts_sections(pid, section, first_counter=0):
    """The section (without its CRC) over as many 188-byte packets as it spans."""
    section = section + struct.pack(">I", mpeg_crc(section))
    payload = b"\x00" + section
    packets = []
    for at in range(0, len(payload), 184):
        chunk = payload[at:at + 184]
        header = bytes([0x47, (0x40 if at == 0 else 0) | pid >> 8, pid & 0xFF,
                        0x10 | (first_counter + len(packets)) & 0x0F])
        packets.append(header + chunk + b"\xff" * (184 - len(chunk)))
    return b"".join(packets)


def ts_pmt(program, pcr_pid, streams, version=0):
    """A program map section without its CRC: streams as (type, PID, descriptor bytes)."""
    body = struct.pack(">HBBBHH", program, 0xC1 | version << 1, 0, 0, 0xE000 | pcr_pid, 0xF000)
    for stream_type, pid, descriptors in streams:
        body += struct.pack(">BHH", stream_type, 0xE000 | pid, 0xF000 | len(descriptors)) + descriptors
    return bytes([0x02, 0xB0 | (len(body) + 4) >> 8, (len(body) + 4) & 0xFF]) + body


def ts_pat(programs):
    body = struct.pack(">HBBB", 1, 0xC1, 0, 0) + b"".join(struct.pack(">HH", n, 0xE000 | pid) for n, pid in programs)
    return bytes([0x00, 0xB0 | (len(body) + 4) >> 8, (len(body) + 4) & 0xFF]) + body


def retable(ts, tables, audio_pid=None, audio_from=None):
    """The transport stream with each PAT packet replaced by tables(0, k) and each PMT
    packet (PID 0x1000) by tables(0x1000, k), k counting the PMTs; with audio_from, the
    audio PID's packets before the PMT of that count are made null packets."""
    out, pmts = bytearray(), 0
    for at in range(0, len(ts) - 187, 188):
        packet = ts[at:at + 188]
        pid = (packet[1] & 0x1F) << 8 | packet[2]
        if pid == 0:
            out += tables(0, pmts)
        elif pid == 0x1000:
            out += tables(0x1000, pmts)
            pmts += 1
        elif pid == audio_pid and audio_from is not None and pmts <= audio_from:
            out += b"\x47\x1f\xff\x10" + b"\xff" * 184
        else:
            out += packet
    return bytes(out)


def write_table_seeds(outdir):
    """Program tables as other muxers and camera firmware write them, rewritten into
    FFmpeg's h264_aac.ts (video PID 0x100, audio 0x101): a PMT over two packets (200
    bytes of descriptors per stream), a second program of data alone, a PMT version that
    adds the sound at the fourth PMT; FFmpeg's M2TS file whose AAC is typed as private
    data, and GStreamer's program stream with AAC (tests/data)."""
    with open(os.path.join(ROOT, "tests", "data", "mpegts", "h264_aac.ts"), "rb") as f:
        ts = f.read()
    pad = b"\x80\xc6" + b"\x5a" * 198
    both = [(0x1B, 0x100, pad), (0x0F, 0x101, pad)]
    write(outdir, "mpegts_reader_fuzzer", "pmt_two_packets.ts",
          retable(ts, lambda pid, k: ts_sections(pid, ts_pat([(1, 0x1000)]) if pid == 0 else ts_pmt(1, 0x100, both), k)))
    def two_programs(pid, k):
        if pid == 0:
            return ts_sections(0, ts_pat([(1, 0x1000), (2, 0x1001)]), k)
        return (ts_sections(0x1000, ts_pmt(1, 0x100, [(0x1B, 0x100, b""), (0x0F, 0x101, b"")]), k) +
                ts_sections(0x1001, ts_pmt(2, 0x200, [(0x06, 0x200, b"")]), k))
    write(outdir, "mpegts_reader_fuzzer", "program2_data.ts", retable(ts, two_programs))
    def adds_audio(pid, k):
        if pid == 0:
            return ts_sections(0, ts_pat([(1, 0x1000)]), k)
        streams = [(0x1B, 0x100, b"")] + ([(0x0F, 0x101, b"")] if k >= 3 else [])
        return ts_sections(0x1000, ts_pmt(1, 0x100, streams, 1 if k >= 3 else 0), k)
    write(outdir, "mpegts_reader_fuzzer", "pmt_adds_audio.ts", retable(ts, adds_audio, 0x101, 3))
    with open(os.path.join(ROOT, "tests", "data", "mpegts", "h264_aac_m2ts.m2ts"), "rb") as f:
        write(outdir, "mpegts_reader_fuzzer", "h264_aac_m2ts.m2ts", f.read())
    with open(os.path.join(ROOT, "tests", "data", "mpegps", "aac_gst.mpg"), "rb") as f:
        write(outdir, "mpegps_reader_fuzzer", "aac_gst.mpg", f.read())


def write_joined_seeds(outdir):
    """Four copies of the MPEG-4 transport and program streams joined: each restarting at
    the clip's stamps, with a jump of 300 s and a step back of 60 s between copies, and
    with the sound stopping after the first copy."""
    for folder, name, transport, target, ext in (("mpegts", "mpeg4_mp2.ts", True, "mpegts_reader_fuzzer", "ts"),
                                                 ("mpegps", "mpeg4_mp2.mpg", False, "mpegps_reader_fuzzer", "mpg")):
        with open(os.path.join(ROOT, "tests", "data", folder, name), "rb") as f:
            clip = f.read()
        span = 90000  # the clip's second
        write(outdir, target, "joined_restarts.%s" % ext, join_copies(clip, transport, [0] * 4))
        write(outdir, target, "joined_jumps.%s" % ext,
              join_copies(clip, transport, [0, span, 2 * span + 300 * 90000, 3 * span + 240 * 90000]))
        write(outdir, target, "joined_sound_ends.%s" % ext,
              join_copies(clip, transport, [k * span for k in range(4)], audio_copies=1))
    # MPEG-2 with B-frames restarting: packets of several pictures under one stamp.
    with open(os.path.join(ROOT, "tests", "data", "mpegps", "mpeg2_bframes_4s.mpg"), "rb") as f:
        bframes = f.read()[:16384]
    write(outdir, "mpegps_reader_fuzzer", "joined_restarts_bframes.mpg", join_copies(bframes, False, [0] * 4))


def write_he_aac_seeds(outdir):
    """HE-AAC (SBR) streams of the team corpus, made with fdkaac: the local FFmpeg has no
    SBR encoder. The first 3,000 bytes of the ADTS streams, the configuration and the
    first raw frames of the MP4 one."""
    with open(os.path.join(ROOT, "tests", "data", "aac", "he1_32m.aac"), "rb") as f:
        write(outdir, "aac_adts_fuzzer", "he1_32m.aac", f.read(3000))
    with open(os.path.join(CORPUS, "he1_44s.aac"), "rb") as f:
        write(outdir, "aac_adts_fuzzer", "he1_44s.aac", f.read(3000))
    with open(os.path.join(CORPUS, "he1_44s.m4a"), "rb") as f:
        write(outdir, "aac_raw_fuzzer", "he1_44s.raw", raw_aac_from(f.read()))


def write_he_aac_v2_seeds(outdir):
    """HE-AAC v2 (SBR with parametric stereo) streams of the team corpus, made with
    fdkaac: the first 3,000 bytes of the ADTS stream, the configuration and the first raw
    frames of the 48 kHz MP4 one."""
    with open(os.path.join(CORPUS, "he2_44s.aac"), "rb") as f:
        write(outdir, "aac_adts_fuzzer", "he2_44s.aac", f.read(3000))
    with open(os.path.join(CORPUS, "he2_48s.m4a"), "rb") as f:
        write(outdir, "aac_raw_fuzzer", "he2_48s.raw", raw_aac_from(f.read()))


def stamp_line_model(size, streams, units, stretches, first_stamp):
    """The modelled file of stamp_line_fuzzer: size - 1 (32 bits), the streams as
    (spacing byte, phase, offset), the stretches as (share, how, jump, pace byte,
    left-out bits); how: 0 goes on, 1 restarts, 2 jumps on by jump, 3 starts at jump."""
    out = struct.pack(">IB", size - 1, len(streams) - 1)
    for spacing, phase, offset in streams[:len(streams)]:
        out += struct.pack(">BHH", spacing, phase, offset)
    out += struct.pack("B", len(stretches) - 1)
    for share, *_ in stretches:
        out += struct.pack(">H", share)
    out += struct.pack(">I", first_stamp // 2)
    for _, how, jump, pace, left_out in stretches:
        out += struct.pack(">BIBB", how, jump // 2, pace, left_out)
    return out + bytes(units)


def stamp_line_seeds(outdir):
    av = [(0, 0, 0), (3, 100, 900)]
    hour = 3600 * 90000
    seeds = {
        # 1.5 GB steady, then the same with a clip joined that restarts its clock.
        "steady_1500M.bin": stamp_line_model(1500 << 20, av, [40, 128, 200], [(100, 0, 0, 20, 0)], 126000),
        "restart_2G.bin": stamp_line_model(2 << 30, av, [10, 200], [(3, 0, 0, 20, 0), (900, 1, 0, 20, 0)], 126000),
        # Jumps of 100 s and 3 hours, a step back, and a clock near the 33-bit wrap.
        "jumps_4G.bin": stamp_line_model((4 << 30) - 1, av, [60, 180, 240],
                                         [(50, 3, (1 << 33) - 40 * 90000, 30, 0), (50, 2, 100 * 90000, 30, 0),
                                          (200, 2, 3 * hour, 30, 0), (80, 3, 5 * 90000, 30, 0)], 0),
        # The sound missing for a stretch, then a tail without units (zeros).
        "gap_and_zeros_1G.bin": stamp_line_model(1 << 30, av, [20, 90],
                                                 [(100, 0, 0, 10, 0), (20, 0, 0, 10, 2), (100, 0, 0, 10, 0),
                                                  (40, 0, 0, 10, 3)], 90000),
        # Three streams, the second ending early; a small file gone through whole.
        "three_streams_3M.bin": stamp_line_model(3 << 20, av + [(1, 7, 30)], [255, 7],
                                                 [(10, 0, 0, 200, 0), (90, 0, 0, 200, 2)], 500),
    }
    for name, data in seeds.items():
        write(outdir, "stamp_line_fuzzer", name, data)


def timed_text_seeds(outdir):
    csi = "\u009b".encode("utf-8")
    t140 = [b"Hi" + csi + b"31mthere", csi + b"32mgreen " + "\u00e9t\u00e9".encode("utf-8"),
            b"a" + csi + b"0;33;44mb" + csi + b"39mc" + csi + b"m"]
    sami = [b"A<br>B", b'x<FONT color="Light Blue">R</font>y<br><b>bold</b> <i>it</i><u>u</u><s>s</s>',
            b"<font color=red><font color=Turquoise>two</font></font><body>&nbsp;"]
    blbx = [b"G$GPRMC,083015.000,A,3733.9900,N,12658.6800,E,10.0,45.0,120524,,,A*00\r\n",
            b"M,0.01,-0.02,0.98\r\n"]
    for name, fourcc, samples in (("t140.bin", b"T140", t140), ("sami.bin", b"SAMI", sami),
                                  ("blbx.bin", b"BLBX", blbx)):
        write(outdir, "timed_text_fuzzer", name, SEPARATOR.join([fourcc] + samples))


def crafted_vol(width, height):
    """A simple-profile, rectangular VOL header of the given size."""
    fields = [(1, 0), (8, 1), (1, 0), (4, 1), (1, 0), (2, 0), (1, 1), (16, 25), (1, 1), (1, 0), (1, 1),
              (13, width), (1, 1), (13, height), (1, 1), (1, 0), (1, 1), (1, 0), (1, 0), (1, 0), (1, 1),
              (1, 1), (1, 0), (1, 0), (1, 0)]
    bits = "".join(format(v, "0%db" % n) for n, v in fields)
    bits += "1" * (-len(bits) % 8)
    return b"\x00\x00\x01\x20" + bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def picture_size_seeds(outdir):
    """Pictures whose size the decoders must bound or take from the stream: the H.264
    stream whose SPS asks for 16384 x 16384 with 16 reference frames, raw and in an MP4
    (tests/data/h264/crafted/), H.264 clips of 640 x 360 in AVI and ASF and streams that
    repeat their parameter sets in every access unit (tests/data/h264/containers/), an
    MPEG-4 VOL of 8000 x 16 and a JPEG picture whose SOF says 4097 wide."""
    def h264_file(folder, name):
        with open(os.path.join(ROOT, "tests", "data", "h264", folder, name), "rb") as f:
            return f.read()
    huge_mp4 = h264_file("crafted", "huge_sps.mp4")
    write(outdir, "h264_annexb_fuzzer", "huge_sps.264", h264_file("crafted", "huge_sps.264"))
    write(outdir, "h264_avcc_fuzzer", "huge_sps.avcc", avcc_from(huge_mp4))
    write(outdir, "mp4_reader_fuzzer", "huge_sps.mp4", huge_mp4)
    write(outdir, "mp4_decode_fuzzer", "huge_sps.mp4", huge_mp4)
    write(outdir, "avi_reader_fuzzer", "clip_640x360.avi", h264_file("containers", "clip_640x360.avi"))
    write(outdir, "avi_reader_fuzzer", "headers_every_au.avi", h264_file("containers", "headers_every_au.avi"))
    write(outdir, "asf_reader_fuzzer", "clip_640x360.asf", h264_file("containers", "clip_640x360.asf"))
    write(outdir, "mpegts_reader_fuzzer", "headers_every_au.ts", h264_file("containers", "headers_every_au.ts"))
    with open(os.path.join(ROOT, "tests", "data", "mp4v", "default.m4v"), "rb") as f:
        m4v = f.read()
    vop = m4v.find(b"\x00\x00\x01\xb6")
    write(outdir, "mp4v_fuzzer", "vol_8000x16_m4v.pkt",
          SEPARATOR.join([bytes([0, 4, 2]) + crafted_vol(8000, 16), m4v[vop:m4v.find(b"\x00\x00\x01\xb6", vop + 4)]]))
    with open(os.path.join(outdir, "jpeg_decoder_fuzzer", "mjpeg_yuvj420p.jpg"), "rb") as f:
        jpeg = bytearray(f.read())
    sof = jpeg.find(b"\xff\xc0")
    jpeg[sof + 7:sof + 9] = struct.pack(">H", 4097)
    write(outdir, "jpeg_decoder_fuzzer", "sof_4097_wide.jpg", bytes(jpeg))
    write(outdir, "jpg_reader_fuzzer", "sof_4097_wide.jpg", bytes(jpeg))
def write_found_inputs(outdir):
    for target, name, data in FOUND_INPUTS:
        write(outdir, target, name, data)


def main(argv):
    outdir = argv[1] if len(argv) > 1 else os.path.join(HERE, "corpus")
    with tempfile.TemporaryDirectory() as tmp:
        recs = recordings(tmp)
        for name, data in recs.items():
            write(outdir, "mp4_reader_fuzzer", name, data)
            if name != "rec_co64.mp4":
                write(outdir, "mp4_decode_fuzzer", name, data)
        for name, data in h264_streams(tmp).items():
            write(outdir, "h264_annexb_fuzzer", name, data)
        write(outdir, "h264_avcc_fuzzer", "rec.avcc", avcc_from(recs["rec.mp4"]))
        write(outdir, "h264_avcc_fuzzer", "slices.avcc", avcc_from(recs["video_slices.mp4"]))
        for name, data in mp4v_seeds().items():
            write(outdir, "mp4v_fuzzer", name, data)
        adts = adts_streams(tmp)
        for name, data in adts.items():
            write(outdir, "aac_adts_fuzzer", name, data)
        write(outdir, "aac_adts_fuzzer", "tns_order12.aac", HOSTILE_TNS_FRAME)
        with open(os.path.join(ROOT, "tests", "data", "aac", "lc_adif_44s.aac"), "rb") as f:
            write(outdir, "aac_adts_fuzzer", "adif_44k.aac", f.read(3000))
        for name in ("h264_aac.asf", "mpeg4_aac_MP4S.asf", "wmv2_wma2.asf", "multi.asf", "tags.asf",
                     "fixture.wma.asf"):
            with open(os.path.join(ROOT, "tests", "data", "asf", name), "rb") as f:
                write(outdir, "asf_reader_fuzzer", name, f.read())
        write_he_aac_seeds(outdir)
        write_he_aac_v2_seeds(outdir)
        write(outdir, "aac_raw_fuzzer", "mono_8k.raw", raw_aac_from(recs["rec.mp4"]))
        write(outdir, "aac_raw_fuzzer", "stereo_22k.raw", raw_aac_from(recs["stereo.m4a"]))
        write(outdir, "aac_raw_fuzzer", "mono_8k_empty_unit.raw", with_empty_unit(raw_aac_from(recs["rec.mp4"])))
        for name in ("rec.mp4", "rec_moov_last.mp4"):
            write(outdir, "data_track_collector_fuzzer", name, recs[name])
        tns = os.path.join(tmp, "tns.m4a")
        ffmpeg("-f", "lavfi", "-i", "anoisesrc=d=0.3:c=pink:r=48000:a=0.3:seed=7,aformat=channel_layouts=stereo",
               "-c:a", "aac", "-b:a", "96k", "-aac_tns", "1", "-aac_ms", "1", tns)
        write(outdir, "aac_raw_fuzzer", "stereo_48k_tns.raw", raw_aac_from(cardgen.read_bytes(tns)))

        for target, name, source, limit in AUDIO_FILE_SEEDS:
            with open(os.path.join(ROOT, "tests", "data", source), "rb") as f:
                write(outdir, target, name, f.read(limit))
        raw_audio_damage_seeds(outdir)
        # The transport and program stream readers: copies of their test files (made by
        # tests/data/mpegts/make_ts.sh and tests/data/mpegps/make_ps.sh), one of them
        # damaged, and the first sectors of the video CD file.
        def test_file(folder, name, limit=None):
            with open(os.path.join(ROOT, "tests", "data", folder, name), "rb") as f:
                return f.read(limit) if limit else f.read()
        for name in ("h264_aac.ts", "mpeg4_mp2.ts", "mpeg2_ac3.ts"):
            write(outdir, "mpegts_reader_fuzzer", name, test_file("mpegts", name))
        damaged = bytearray(test_file("mpegts", "h264_aac.ts"))
        damaged[40 * 188] = 0
        write(outdir, "mpegts_reader_fuzzer", "damaged.ts", bytes(damaged[:len(damaged) - 100]))
        for name in ("mpeg1_mp2.mpg", "mpeg4_mp2.mpg", "mpeg2_ac3.vob"):
            write(outdir, "mpegps_reader_fuzzer", name, test_file("mpegps", name))
        write(outdir, "mpegps_reader_fuzzer", "lpcm.vob", test_file("mpegps", "mpeg2_lpcm.vob", 8192))
        write(outdir, "mpegps_reader_fuzzer", "vcd.dat", test_file("mpegps", "vcd.dat", 7100))
        write_damage_seeds(outdir)
        write_joined_seeds(outdir)
        write_table_seeds(outdir)

        when = (2024, 5, 12, 8, 30, 15)
        write(outdir, "camera_settings_fuzzer", "system.cfg",
              cardgen.system_cfg("CAM-100", (5, 5, 5), 3, 2, 12, "12GA3456", 0))
        write(outdir, "camera_settings_fuzzer", "system_latin1.cfg",
              cardgen.system_cfg("CAM-100", (1, 10, 5), 1, 0, 24, "\u00c9T\u00c9-\u00a39999\u00ff", 1))
        write(outdir, "camera_settings_fuzzer", "time_ini.cfg", cardgen.time_ini_cfg("CAM-100", when))
        write(outdir, "camera_settings_fuzzer", "leap_day.cfg", cardgen.time_ini_cfg("CAM-100", (2024, 2, 29, 23, 59, 59)))
        write(outdir, "camera_settings_fuzzer", "version.txt", b"CAM-100 FW 1.02.07 2024-04-30\r\n")
        # A mount table with escaped and Latin-1 mount points, and card roots of UTF-8,
        # Latin-1, an overlong '/' and an encoded surrogate.
        write(outdir, "card_paths_fuzzer", "mountinfo",
              b"40 25 8:17 / /media/user/CAM\\040CARD rw,nosuid shared:200 - vfat /dev/sdb1 rw\n"
              b"41 25 179:1 / /run/media/caf\\351 rw - exfat /dev/mmcblk0p1 rw\n")
        write(outdir, "card_paths_fuzzer", "roots",
              "/media/caf\u00e9/\U0001F600".encode() + b":/media/caf\xe9:/x\xc0\xaf:/\xed\xa0\x80")

        records = cardgen.make_records(3000, 1.0, 10.0, 37.5665, 126.978, when, 1)
        write(outdir, "data_track_fuzzer", "drive.bin", data_track_packets(records))
        south_west = cardgen.make_records(2000, 2.0, 5.0, -33.8688, -151.2093, when, 2)
        no_fix = [(t, r.replace(b",A,", b",V,")) if r.startswith(b"G$") and t % 1000 == 0 else (t, r)
                  for t, r in south_west]
        write(outdir, "data_track_fuzzer", "south_west_no_fix.bin", data_track_packets(no_fix))
        ogg_and_clf_seeds(outdir)
        flv_seeds(outdir)
        rm_seeds(outdir)
        for name, data in http_responses().items():
            write(outdir, "http_response_fuzzer", name, data)
        for target, name, data in rtsp_seeds() + rtsp_control_seeds():
            write(outdir, target, name, data)
        jpeg_seeds(outdir, tmp)
        timed_text_seeds(outdir)
        picture_size_seeds(outdir)
        stamp_line_seeds(outdir)
    write_found_inputs(outdir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
