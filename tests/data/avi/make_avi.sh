#!/bin/sh
# Writes the AVI reader's test files and their ffprobe packet lists (FFmpeg 5.1 of
# Debian 12 with libx264 and libmp3lame); run in this folder. See README.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -v error -y -fflags +bitexact "$@"; }
video="-f lavfi -i testsrc=size=96x64:rate=10:duration=1.5"
video1="-f lavfi -i testsrc=size=96x64:rate=10:duration=1"
tone="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1.5"
tone1="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1"
h264="-c:v libx264 -profile:v baseline -g 10 -pix_fmt yuv420p -b:v 40k"
aac="-c:a aac -b:a 16k -ac 1"

# FFmpeg's own layouts: idx1 with offsets from "movi".
ff $video $tone $h264 $aac h264_aac.avi
for tag in XVID DIVX DX50; do
    ff $video1 -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 \
       -c:v mpeg4 -tag:v $tag -g 8 -q:v 10 -c:a libmp3lame -b:a 32k -ac 1 mpeg4_mp3_$tag.avi
done
ff $video1 $tone1 -c:v mjpeg -q:v 20 -c:a pcm_s16le mjpeg_pcm16.avi
ff $video1 $tone1 -c:v mjpeg -q:v 20 -c:a pcm_u8 mjpeg_pcm8.avi
ff $video1 $tone1 -f lavfi -i sine=frequency=880:sample_rate=8000:duration=1 -map 0 -map 1 -map 2 \
   $h264 -c:a:0 aac -b:a:0 16k -c:a:1 pcm_u8 two_audio.avi
# Written to a pipe: sizes 0xFFFFFFFF, stream lengths 2^30 (no counts) and no index.
ff $video $tone $h264 $aac -f avi pipe:1 > pipe.avi
ff -f lavfi -i testsrc=size=96x64:rate=10:duration=4 -f lavfi -i sine=frequency=440:sample_rate=22050:duration=4 \
   -c:v mpeg4 -g 10 -q:v 10 -c:a libmp3lame -b:a 32k -ac 1 -f avi pipe:1 > pipe_mpeg4_mp3.avi

# Layouts FFmpeg does not write (avi_remux.py).
python3 avi_remux.py h264_aac.avi txts_first.avi --lead txts
python3 avi_remux.py h264_aac.avi dxsb_first.avi --lead dxsb --absolute-idx1
python3 avi_remux.py mjpeg_pcm16.avi opendml.avi --opendml
python3 avi_remux.py h264_aac.avi junk_no_index.avi --junk --no-index
# The first 15,000 bytes of h264_aac.avi: no idx1, the last chunk cut off.
head -c 15000 h264_aac.avi > cut.avi
# Writers that stopped: an OpenDML writer killed in its AVIX form, and 4,096 zero bytes
# over a chunk header of a file written to a pipe (from 100 bytes before the first video
# chunk past the middle of the file).
python3 avi_remux.py mjpeg_pcm16.avi opendml_killed.avi --opendml --killed
python3 - <<'EOF'
d = open("pipe_mpeg4_mp3.avi", "rb").read()
at = d.find(b"00dc", len(d) // 2) - 100
open("pipe_zeros.avi", "wb").write(d[:at] + bytes(4096) + d[at + 4096:])
EOF

# The camera's AVI recording: rec_basic.mp4's H.264 and AAC (tools/cardgen).
python3 ../../../tools/cardgen/cardgen.py avi ../mp4/rec_basic.mp4 rec_basic.avi

for f in *.avi; do
    python3 ../../tools/make_packet_list.py "$f"
done
