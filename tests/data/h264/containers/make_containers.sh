#!/bin/sh
# Writes H.264 Baseline clips whose shown size is not whole macroblocks (640x360 codes
# 640x368, 1920x1080 codes 1920x1088) in the containers that carry H.264 without a
# configuration record (AVI, ASF, MPEG-TS), and reference.txt: per file, the md5 of
# FFmpeg's decode (every picture, raw 4:2:0 at the shown size), width, height, Y4M frame
# rate and the number of pictures. Also, for the key-frame guess of containers that do
# not mark key frames: a stream that repeats its SPS and PPS (after the access unit
# delimiter) in every access unit, in MPEG-TS and in an AVI written to a pipe (no
# index), with their packet lists (tests/tools/pes_packet_list.py, make_packet_list.py).
# FFmpeg 5.1 of Debian 12 with libx264; run in this folder. See ../README.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

ff() { ffmpeg -v error -y -fflags +bitexact "$@"; }
for size in 640x360 1920x1080; do
    ff -f lavfi -i testsrc2=size=$size:rate=25 -frames:v 5 \
       -c:v libx264 -profile:v baseline -pix_fmt yuv420p -crf 40 -g 3 clip_$size.avi
    ff -i clip_$size.avi -c copy clip_$size.asf
    ff -i clip_$size.avi -c copy clip_$size.ts
done

ff -f lavfi -i testsrc=size=96x64:rate=10 -frames:v 20 -c:v libx264 -profile:v baseline -g 10 \
   -pix_fmt yuv420p -b:v 40k -flags +global_header -bsf:v dump_extra=freq=all headers_every_au.ts
ff -f lavfi -i testsrc=size=96x64:rate=10 -frames:v 20 -c:v libx264 -profile:v baseline -g 10 \
   -pix_fmt yuv420p -b:v 40k -flags +global_header -bsf:v dump_extra=freq=all -f avi pipe:1 > headers_every_au.avi
python3 ../../../tools/pes_packet_list.py headers_every_au.ts
python3 ../../../tools/make_packet_list.py headers_every_au.avi

{
    echo "# md5 of 'ffmpeg -i FILE -map 0:v:0 -vsync 0 -f rawvideo -pix_fmt yuv420p', file, shown width"
    echo "# and height, frame rate of the track (Y4M), pictures; written by make_containers.sh"
    for f in clip_*.avi clip_*.asf clip_*.ts; do
        md5=$(ffmpeg -v error -i "$f" -map 0:v:0 -vsync 0 -f rawvideo -pix_fmt yuv420p - | md5sum | cut -d' ' -f1)
        wh=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$f" |
             head -n 1 | tr , ' ')
        count=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames \
                -of csv=p=0 "$f" | head -n 1)
        echo "$md5  $f $wh 25:1 $count"
    done
} > reference.txt
