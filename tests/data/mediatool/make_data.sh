#!/bin/sh
# Writes the inputs of mediatool's own checks (FFmpeg 5.1 of Debian 12 with libx264, and
# libjpeg-turbo's cjpeg); run in this folder. See README.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

# H.264 at 640x360 in a transport stream (coded 640x368): two pictures.
ffmpeg -v error -y -fflags +bitexact -f lavfi -i testsrc2=size=640x360:rate=25 -frames:v 2 \
       -c:v libx264 -profile:v baseline -pix_fmt yuv420p -b:v 100k size_640x360.ts
# A JPEG still of odd size (whole MCUs: 1024x768), from a PPM written here (FFmpeg's
# sources make even sizes only).
python3 - <<'PY' | cjpeg -quality 30 > size_1023x767.jpg
import sys
w, h = 1023, 767
pixels = bytes(v for y in range(h) for x in range(w) for v in ((x // 4) & 255, (y // 3) & 255, 128))
sys.stdout.buffer.write(b"P6 %d %d 255\n" % (w, h) + pixels)
PY
