#!/bin/sh
# Makes the recordings whose H.264 pictures carry padding rows (the coded height is a
# multiple of 16, the shown height is not) and their reference values from FFmpeg 5.1:
#   rec_360p15.mp4   640x360 (coded 368) at 15 fps, 1 s, with sound and the camera's
#                    data track
#   rec_1080p.mp4    1920x1080 (coded 1088), 3 pictures
#   rec_bars.mp4     320x180 (coded 192) 100 % colour bars, 10 pictures
#   display_size_reference.txt  per recording: md5 of FFmpeg's decode (every picture,
#                    raw 4:2:0 at the shown size), width, height, Y4M frame rate, pictures
#   rec_bars.rgb.txt FFmpeg's RGB of the first picture of rec_bars.mp4 at the middle of
#                    each bar
# and the small recording the player's end-of-sound tests damage:
#   rec_sound_2s.mp4 96x64 at 10 fps, 2 s, with 16 kHz mono AAC sound interleaved in
#                    chunks of one and two frames
# Run from this folder (needs ffmpeg and python3).
set -e
top=$(cd ../../.. && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=15 \
       -f lavfi -i sine=frequency=440:sample_rate=16000 -t 1 \
       -c:v libx264 -profile:v baseline -pix_fmt yuv420p \
       -c:a aac -b:a 24k -ac 1 -movflags +faststart "$tmp/src_360p15.mp4"
python3 "$top/tools/cardgen/cardgen.py" addtrack "$tmp/src_360p15.mp4" rec_360p15.mp4
ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 3 \
       -c:v libx264 -profile:v baseline -pix_fmt yuv420p -movflags +faststart rec_1080p.mp4
ffmpeg -v error -y -f lavfi -i pal100bars=size=320x180:rate=25 -frames:v 10 \
       -c:v libx264 -profile:v baseline -pix_fmt yuv420p -movflags +faststart rec_bars.mp4
ffmpeg -v error -y -f lavfi -i testsrc=size=96x64:rate=10 \
       -f lavfi -i sine=frequency=440:sample_rate=16000 -t 2 \
       -c:v libx264 -profile:v baseline -g 10 -crf 35 -pix_fmt yuv420p \
       -c:a aac -b:a 16k -ac 1 -movflags +faststart rec_sound_2s.mp4

{
    echo "# md5 of 'ffmpeg -i FILE -map 0:v:0 -vsync 0 -f rawvideo -pix_fmt yuv420p', file, shown width"
    echo "# and height, frame rate of the track (Y4M), pictures; written by make_display_size.sh"
    for f in rec_basic.mp4 rec_360p15.mp4 rec_1080p.mp4 rec_bars.mp4; do
        # FFmpeg takes the camera's data track for MPEG-4 video and reports damaged
        # headers while it probes it; only the first video track is decoded.
        md5=$(ffmpeg -v error -i "$f" -map 0:v:0 -vsync 0 -f rawvideo -pix_fmt yuv420p - | md5sum | cut -d' ' -f1)
        info=$(ffprobe -v error -select_streams v:0 -count_frames \
                       -show_entries stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 "$f")
        echo "$info" | (IFS=, read -r w h rate n; echo "$md5  $f $w $h $(echo "$rate" | tr / :) $n")
    done
} > display_size_reference.txt

ffmpeg -v error -i rec_bars.mp4 -frames:v 1 -f rawvideo -pix_fmt rgb24 "$tmp/bars.rgb"
python3 - "$tmp/bars.rgb" > rec_bars.rgb.txt <<'PY'
import sys
rgb = open(sys.argv[1], 'rb').read()
w, h = 320, 180
print("# x y R G B: FFmpeg's rgb24 of the first picture of rec_bars.mp4 (8 bars of 40 columns),")
print("# at the middle of each bar; written by make_display_size.sh")
y = h // 2
for bar in range(8):
    x = bar * 40 + 20
    i = (y * w + x) * 3
    print(x, y, rgb[i], rgb[i + 1], rgb[i + 2])
PY
