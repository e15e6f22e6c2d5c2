#!/usr/bin/env python3
"""Self-test of cardgen without FFmpeg: python3 -m unittest tools/cardgen/test_cardgen.py"""
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cardgen  # noqa: E402


def minimal_movie():
    """ftyp + moov (mvhd and one video trak with 2 samples in one chunk) + mdat."""
    b, fb = cardgen.box, cardgen.full_box
    mvhd = fb(b"mvhd", 0, 0, struct.pack(">IIII", 0, 0, 1000, 2000) + b"\x00" * 76 + struct.pack(">I", 2))
    stbl = b(b"stbl", fb(b"stsd", 0, 0, struct.pack(">I", 0)) +
             fb(b"stts", 0, 0, struct.pack(">III", 1, 2, 1000)) +
             fb(b"stsc", 0, 0, struct.pack(">IIII", 1, 1, 2, 1)) +
             fb(b"stsz", 0, 0, struct.pack(">IIII", 0, 2, 3, 3)) +
             fb(b"stco", 0, 0, struct.pack(">II", 1, 0)))
    trak = b(b"trak", fb(b"tkhd", 0, 1, struct.pack(">IIIII", 0, 0, 1, 0, 2000) + b"\x00" * 60) +
             b(b"mdia", fb(b"mdhd", 0, 0, struct.pack(">IIIIHH", 0, 0, 1000, 2000, 0, 0)) +
               b(b"minf", stbl)))
    ftyp = b(b"ftyp", b"isom\x00\x00\x00\x00")
    moov = b(b"moov", mvhd + trak)
    data = b"AAABBB"
    movie = ftyp + moov + b(b"mdat", data)
    # Point the one chunk at the mdat payload.
    at = movie.index(b"stco") + 12
    return movie[:at] + struct.pack(">I", len(ftyp) + len(moov) + 8) + movie[at + 4:]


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
        self.assertEqual(out[offset:offset + 6], b"AAABBB")
        # The data track: second trak, records where its chunks say, no stss.
        ms, mh, me = find(out, [b"moov"])
        traks = [x for x in cardgen.parse_boxes(out, ms + mh, me) if x[0] == b"trak"]
        self.assertEqual(len(traks), 2)
        _, ts, th, te = traks[1]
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

    def test_nmea_checksum(self):
        self.assertEqual(cardgen.nmea_checksum("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), "6A")

    def test_card_tree(self):
        src = tempfile.NamedTemporaryFile(suffix=".mp4", delete=False)
        src.write(minimal_movie())
        src.close()
        with tempfile.TemporaryDirectory() as out:
            cardgen.main(["card", out, "--source", src.name])
            self.assertEqual(os.path.getsize(os.path.join(out, "__system.cfg")), 49)
            self.assertEqual(os.path.getsize(os.path.join(out, "__time_ini.cfg")), 28)
            self.assertTrue(os.path.exists(os.path.join(out, "version.txt")))
            for folder in ("INFINITE", "EVENT", "PARKING", "MOTION", "MANUAL"):
                subs = os.listdir(os.path.join(out, folder))
                self.assertEqual(len(subs), 1)
                for name in os.listdir(os.path.join(out, folder, subs[0])):
                    self.assertIn(len(name), (19, 25, 29))
                    self.assertTrue(name.endswith(".mp4"))
        os.unlink(src.name)


if __name__ == "__main__":
    unittest.main()
