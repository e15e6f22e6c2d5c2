#!/bin/sh
# Writes the transport stream reader's test files and their packet lists (FFmpeg 5.1 of
# Debian 12 with libx264); run in this folder. See README.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

ff() { ffmpeg -v error -y -fflags +bitexact "$@"; }
video="-f lavfi -i testsrc=size=96x64:rate=10:duration=1.5"
video1="-f lavfi -i testsrc=size=96x64:rate=10:duration=1"

ff $video -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1.5 \
   -c:v libx264 -profile:v baseline -g 10 -pix_fmt yuv420p -b:v 40k -c:a aac -b:a 16k -ac 1 h264_aac.ts
ff $video1 -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 \
   -c:v mpeg4 -g 8 -q:v 10 -c:a mp2 -b:a 32k -ac 1 mpeg4_mp2.ts
ff $video1 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 \
   -c:v mpeg2video -g 8 -q:v 10 -c:a ac3 -b:a 64k -ac 1 mpeg2_ac3.ts
# Four seconds at 25 fps, the copy whose time stamps the tests rewrite.
ff -f lavfi -i testsrc=size=96x64:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=16000:duration=4 \
   -c:v libx264 -profile:v baseline -g 25 -pix_fmt yuv420p -b:v 60k -c:a aac -b:a 24k -ac 1 h264_aac_4s.ts
# Blu-ray packets of 192 bytes: FFmpeg types AAC there as private data (0x06) without a
# descriptor.
ff $video -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1.5 \
   -c:v libx264 -profile:v baseline -g 10 -pix_fmt yuv420p -b:v 40k -c:a aac -b:a 16k -ac 1 \
   -f mpegts -mpegts_m2ts_mode 1 h264_aac_m2ts.m2ts
# Three seconds at 1 Mbit/s whose sound's first packet comes 120 KB in (FFmpeg's mux
# delay): the clip and the long recording of its copies that the tests join by bytes.
ff -f lavfi -i testsrc2=size=320x180:rate=30 -f lavfi -i sine=frequency=600:sample_rate=48000 -t 3 \
   -vf noise=alls=30:allf=t -c:v libx264 -profile:v baseline -preset ultrafast -g 30 -b:v 1M -maxrate 1M \
   -bufsize 1M -c:a aac -b:a 64k h264_aac_1m_3s.ts
cp /work/shared/corpus/containers/fixture.ts fixture.ts && chmod 644 fixture.ts

for f in *.ts *.m2ts; do
    python3 ../../tools/pes_packet_list.py "$f"
done
