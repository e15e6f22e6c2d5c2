#!/bin/sh
# Writes the ASF reader's test files and their ffprobe packet lists (FFmpeg 5.1 of
# Debian 12 with libx264); run in this folder. See README.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

ff() { ffmpeg -v error -y -fflags +bitexact "$@"; }
video="-f lavfi -i testsrc=size=96x64:rate=10:duration=1.5"
tone="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1.5"
h264="-c:v libx264 -profile:v baseline -g 10 -pix_fmt yuv420p -b:v 40k"
aac="-c:a aac -b:a 16k -ac 1"

ff $video $tone $h264 $aac h264_aac.asf
for tag in MP4S FMP4 M4S2; do
    ff $video $tone -c:v mpeg4 -tag:v $tag -g 8 -q:v 10 $aac mpeg4_aac_$tag.asf
done
ff $video -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1.5 \
   -c:v wmv2 -g 8 -q:v 10 -c:a wmav2 -b:a 32k -ac 1 wmv2_wma2.asf
# FFmpeg's pictures of the video track, each once, for the play checks.
for f in h264_aac.asf mpeg4_aac_MP4S.asf mpeg4_aac_FMP4.asf mpeg4_aac_M4S2.asf; do
    ffmpeg -v error -i $f -vsync passthrough -f rawvideo -pix_fmt yuv420p - | md5sum | cut -d' ' -f1 > $f.yuv.md5
done
# Two video and three audio streams: the third audio stream has no room in the
# description and is not read.
ff -f lavfi -i testsrc=size=96x64:rate=10:duration=1 -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 \
   -map 0 -map 0 -map 1 -map 1 -map 1 -c:v:0 libx264 -profile:v:0 baseline -g:v:0 10 -pix_fmt yuv420p -b:v 40k \
   -c:v:1 mpeg4 -g:v:1 5 -q:v:1 12 -c:a:0 aac -b:a:0 16k -c:a:1 wmav2 -b:a:1 32k -c:a:2 aac -b:a:2 24k -ac 1 multi.asf
# Descriptive tags, and ffprobe's view of them.
ff $tone -c:a wmav2 -b:a 32k -t 0.5 -metadata title="Night drive" -metadata artist="Dash Cam" \
   -metadata album="Route 7" -metadata genre="Road" -metadata album_artist="Front camera" tags.asf
ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 tags.asf > tags.asf.tags.txt

# The corpus files (sindresorhus/file-type, MIT).
for f in fixture.asf fixture.wma.asf fixture.wmv.asf; do
    cp /work/shared/corpus/containers/$f .
done

for f in h264_aac.asf mpeg4_aac_MP4S.asf mpeg4_aac_FMP4.asf mpeg4_aac_M4S2.asf wmv2_wma2.asf tags.asf fixture.asf fixture.wma.asf \
         fixture.wmv.asf; do
    python3 ../../tools/make_packet_list.py "$f"
done
python3 ../../tools/make_packet_list.py multi.asf 0 1 2 3
