#!/usr/bin/env python3
"""Self-test of cardgen without FFmpeg: python3 -m unittest tools/cardgen/test_cardgen.py"""
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cardgen  # noqa: E402


def sample_table(b, fb, entry, sizes, delta, sync=None):
    stss = fb(b"stss", 0, 0, struct.pack(">I", len(sync)) + b"".join(struct.pack(">I", n) for n in sync)) if sync else b""
    return b(b"stbl", fb(b"stsd", 0, 0, struct.pack(">I", 1) + entry) +
             fb(b"stts", 0, 0, struct.pack(">III", 1, len(sizes), delta)) + stss +
             fb(b"stsc", 0, 0, struct.pack(">IIII", 1, 1, len(sizes), 1)) +
             fb(b"stsz", 0, 0, struct.pack(">II", 0, len(sizes)) + b"".join(struct.pack(">I", n) for n in sizes)) +
             fb(b"stco", 0, 0, struct.pack(">II", 1, 0)))


def trak(b, fb, track_id, handler, stbl, scale):
    return b(b"trak", fb(b"tkhd", 0, 1, struct.pack(">IIIII", 0, 0, track_id, 0, 2000) + b"\x00" * 60) +
             b(b"mdia", fb(b"mdhd", 0, 0, struct.pack(">IIIIHH", 0, 0, scale, 2000, 0, 0)) +
               fb(b"hdlr", 0, 0, struct.pack(">I", 0) + handler + b"\x00" * 13) + b(b"minf", stbl)))


def minimal_movie():
    """ftyp + moov (mvhd, an H.264 trak with 2 samples in one chunk, an AAC trak with 2
    samples in one chunk) + mdat. The H.264 samples are one 4-byte-length NAL unit each
    (an IDR slice, then a non-IDR one)."""
    b, fb = cardgen.box, cardgen.full_box
    mvhd = fb(b"mvhd", 0, 0, struct.pack(">IIII", 0, 0, 1000, 2000) + b"\x00" * 76 + struct.pack(">I", 3))
    avcc = bytes([1, 66, 0xC0, 30, 0xFF, 0xE1]) + struct.pack(">H", 4) + b"\x67\x42\xc0\x1e" + \
        bytes([1]) + struct.pack(">H", 2) + b"\x68\xce"
    avc1 = b(b"avc1", b"\x00" * 6 + struct.pack(">H", 1) + b"\x00" * 16 + struct.pack(">HH", 64, 48) +
             b"\x00" * 50 + b(b"avcC", avcc))
    esds = fb(b"esds", 0, 0, cardgen.esds_payload(0x40, 100, 1000, 1000)[:-3 - 5] +
              bytes([5, 2, 0x14, 0x08]) + bytes([6, 1, 2]))
    mp4a = b(b"mp4a", b"\x00" * 6 + struct.pack(">H", 1) + b"\x00" * 8 + struct.pack(">HHHHI", 2, 16, 0, 0, 16000 << 16) +
             esds)
    video = b"\x00\x00\x00\x02\x65\x88" + b"\x00\x00\x00\x02\x41\x9a"
    audio = b"AAAABBBB"
    moov = b(b"moov", mvhd + trak(b, fb, 1, b"vide", sample_table(b, fb, avc1, [6, 6], 1000, [1]), 1000) +
             trak(b, fb, 2, b"soun", sample_table(b, fb, mp4a, [4, 4], 1024), 16000))
    ftyp = b(b"ftyp", b"isom\x00\x00\x00\x00")
    movie = ftyp + moov + b(b"mdat", video + audio)
    # Point the chunks at the mdat payload.
    first = movie.index(b"stco") + 12
    second = movie.index(b"stco", first) + 12
    start = len(ftyp) + len(moov) + 8
    movie = movie[:first] + struct.pack(">I", start) + movie[first + 4:]
    return movie[:second] + struct.pack(">I", start + len(video)) + movie[second + 4:]


def find(data, path, start=0, end=None):
    end = len(data) if end is None else end
    for kind, s, h, e in cardgen.parse_boxes(data, start, end):
        if kind == path[0]:
            return (s, h, e) if len(path) == 1 else find(data, path[1:], s + h, e)
    return None


class CardgenTest(unittest.TestCase):
    def check_movie(self, out, records, co64):
        # The original chunk still points at its samples.
        width = 8 if co64 else 4
        box = b"co64" if co64 else b"stco"
        s, h, e = find(out, [b"moov", b"trak", b"mdia", b"minf", b"stbl", box])
        offset = int.from_bytes(out[s + h + 8:s + h + 8 + width], "big")
        self.assertEqual(out[offset:offset + 12], b"\x00\x00\x00\x02\x65\x88\x00\x00\x00\x02\x41\x9a")
        # The data track: second trak, records where its chunks say, no stss.
        ms, mh, me = find(out, [b"moov"])
        traks = [x for x in cardgen.parse_boxes(out, ms + mh, me) if x[0] == b"trak"]
        self.assertEqual(len(traks), 3)
        _, ts, th, te = traks[2]
        hdlr = find(out, [b"mdia", b"hdlr"], ts + th, te)
        self.assertEqual(out[hdlr[0] + 16:hdlr[0] + 20], b"sdsm")
        self.assertEqual(out[hdlr[0] + 32:hdlr[0] + 36], b"XBLB")
        stbl = find(out, [b"mdia", b"minf", b"stbl"], ts + th, te)
        kinds = [k for k, _, _, _ in cardgen.parse_boxes(out, stbl[0] + stbl[1], stbl[2])]
        self.assertNotIn(b"stss", kinds)
        self.assertIn(b"\xd3", out[stbl[0]:stbl[2]])
        cs = find(out, [box], stbl[0] + stbl[1], stbl[2])
        offsets = cardgen.read_offsets(box, out[cs[0] + cs[1]:cs[2]])
        joined = b"".join(r for _, r in records)
        self.assertEqual(out[offsets[0]:offsets[0] + len(joined)], joined)

    def test_addtrack_layouts(self):
        movie = minimal_movie()
        records = cardgen.make_records(2000, 1, 10, 37.5, 127.0, (2024, 5, 12, 8, 30, 15), 1)
        self.assertEqual(len(records), 2 + 20)
        self.assertTrue(records[0][1].startswith(b"G$GPRMC,083015.00,A,"))
        self.assertEqual(records[1][1][:1], b"M")
        self.assertEqual(len(records[1][1]), 7)
        for co64 in (False, True):
            for moov_last in (False, True):
                out = cardgen.add_track(movie, records, 2000, co64, moov_last, b"mp4v")
                self.check_movie(out, records, co64)

    def test_records_list_round_trip(self):
        records = [(0, b"G$GPRMC,1,A"), (100, b"M\x01\x02\x03\x00\x00\x00"), (200, b"x" * 2000)]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "records.txt")
            cardgen.write_records_list(path, records)
            self.assertEqual(cardgen.read_records_list(path), records)

    def test_avi_recording(self):
        avi = cardgen.make_avi(minimal_movie())
        self.assertEqual(avi[:4], b"RIFF")
        self.assertEqual(avi[8:12], b"AVI ")
        self.assertEqual(struct.unpack("<I", avi[4:8])[0], len(avi) - 8)
        # Stream 0 H.264 with its parameter sets before the key frame, stream 1 AAC with
        # its AudioSpecificConfig; chunks interleaved by time, each in "idx1" with its key flag.
        self.assertIn(b"vidsH264", avi)
        self.assertIn(b"\x02\x00\x14\x08", avi)  # cbSize 2 and the AudioSpecificConfig
        key = b"\x00\x00\x00\x01\x67\x42\xc0\x1e\x00\x00\x00\x01\x68\xce\x00\x00\x00\x01\x65\x88"
        self.assertIn(b"00dc" + struct.pack("<I", len(key)) + key, avi)
        self.assertIn(b"00dc" + struct.pack("<I", 6) + b"\x00\x00\x00\x01\x41\x9a", avi)
        idx1 = avi.index(b"idx1")
        entries = [struct.unpack("<4sIII", avi[idx1 + 8 + 16 * i:idx1 + 24 + 16 * i])
                   for i in range(struct.unpack("<I", avi[idx1 + 4:idx1 + 8])[0] // 16)]
        self.assertEqual([(e[0], e[1]) for e in entries],
                         [(b"00dc", 0x10), (b"01wb", 0x10), (b"01wb", 0x10), (b"00dc", 0)])
        movi = avi.index(b"movi")
        for cid, _, offset, size in entries:
            self.assertEqual(avi[movi + offset:movi + offset + 4], cid)
            self.assertEqual(struct.unpack("<I", avi[movi + offset + 4:movi + offset + 8])[0], size)

    def test_nmea_checksum(self):
        self.assertEqual(cardgen.nmea_checksum("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), "6A")

    def test_card_tree(self):
        src = tempfile.NamedTemporaryFile(suffix=".mp4", delete=False)
        src.write(minimal_movie())
        src.close()
        with tempfile.TemporaryDirectory() as out:
            cardgen.main(["card", out, "--source", src.name])
            avis = 0
            self.assertEqual(os.path.getsize(os.path.join(out, "__system.cfg")), 49)
            self.assertEqual(os.path.getsize(os.path.join(out, "__time_ini.cfg")), 28)
            self.assertTrue(os.path.exists(os.path.join(out, "version.txt")))
            for folder in ("INFINITE", "EVENT", "PARKING", "MOTION", "MANUAL"):
                subs = os.listdir(os.path.join(out, folder))
                self.assertEqual(len(subs), 1)
                for name in os.listdir(os.path.join(out, folder, subs[0])):
                    self.assertIn(len(name), (19, 25, 29))
                    self.assertTrue(name.endswith(".mp4") or name.endswith(".avi"))
                    if name.endswith(".avi"):
                        avis += 1
            self.assertEqual(avis, 2)
        os.unlink(src.name)


if __name__ == "__main__":
    unittest.main()
