#!/bin/sh
# Writes the viewer tests' own recordings (FFmpeg 5.1 of Debian 12 with libx264, and the
# recording generator for the data track); run in this folder. See README.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

# High-profile H.264 (CABAC, 8x8 transforms), which the engine does not decode, with
# AAC sound and the data track.
ffmpeg -v error -y -fflags +bitexact -f lavfi -i testsrc2=size=96x64:rate=10 -f lavfi \
       -i sine=frequency=440:sample_rate=8000 -t 3 -c:v libx264 -profile:v high -pix_fmt yuv420p -b:v 40k \
       -c:a aac -b:a 12k -ac 1 rec_high.tmp.mp4
python3 ../../../tools/cardgen/cardgen.py addtrack rec_high.tmp.mp4 rec_high.mp4
rm -f rec_high.tmp.mp4
