#!/bin/sh
# Writes the elementary streams the transport stream habit tests mux themselves
# (tests/support/ts_habits_writer.h); run in this folder (FFmpeg 5.1 of Debian 12 with
# libx264, Python 3). habits_v.264: 75 pictures of 192x128 at 25 fps with noise (so that
# pictures take some kilobytes), H.264 Baseline in two slices each, a key frame every 25;
# each picture carries its number as a bar code (below). habits_a.aac: 3 s of AAC-LC 48 kHz mono in ADTS.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

python3 - <<'PY' | ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 192x128 -r 25 -i - -vf noise=alls=16:allf=t \
    -c:v libx264 -profile:v baseline -x264-params "keyint=25:min-keyint=25:scenecut=0:slices=2:bframes=0" \
    -b:v 400k -maxrate 400k -bufsize 200k -f h264 habits_v.264
# The bar code: the top 16 rows hold 8 bars of 24 pixels, the picture's number from its
# high bit down, 235 for a one and 16 for a zero; below it a pattern that moves.
import sys
W, H = 192, 128
out = sys.stdout.buffer
for n in range(75):
    y = bytearray(W * H)
    for row in range(H):
        for x in range(W):
            y[row * W + x] = 28 + (x * 2 + row + n * 3) % 200
    for b in range(8):
        v = 235 if (n >> (7 - b)) & 1 else 16
        for row in range(16):
            y[row * W + b * 24: row * W + (b + 1) * 24] = bytes([v]) * 24
    out.write(bytes(y))
    out.write(bytes([128]) * (W * H // 2))
PY
ffmpeg -v error -y -f lavfi -i sine=frequency=440:beep_factor=4:sample_rate=48000:duration=3 \
    -c:a aac -b:a 64k -ac 1 -f adts habits_a.aac
