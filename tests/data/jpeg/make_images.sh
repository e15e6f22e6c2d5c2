#!/bin/sh
# Makes the JPEG test files of this folder (FFmpeg 5.1 and libjpeg-turbo's cjpeg of
# Debian 12). Run in this folder. The corpus pictures (test*.jpg, IJG licence in
# LICENSE.txt) are libjpeg-turbo's own test images and are not made here.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Motion JPEG, 96x64 at 10 fps for 1 s, 4:2:0: in AVI (FourCC "MJPG") and in MP4
# (an "mp4v" entry whose esds names object type 0x6C, JPEG).
ffmpeg -v error -y -f lavfi -i testsrc=size=96x64:rate=10 -t 1 -c:v mjpeg -pix_fmt yuvj420p -q:v 6 mjpeg_420.avi
ffmpeg -v error -y -f lavfi -i testsrc=size=96x64:rate=10 -t 1 -c:v mjpeg -pix_fmt yuvj420p -q:v 6 mjpeg_420.mp4

# A progressive picture with a restart marker after every MCU, 2x1 sampling, odd size.
ffmpeg -v error -y -f lavfi -i testsrc=size=75x41 -frames:v 1 "$tmp/in.ppm"
cjpeg -progressive -restart 1B -sample 2x1 -outfile progressive_restart.jpg "$tmp/in.ppm"

# A one-component (greyscale) picture made from the corpus's testorig.jpg.
djpeg testorig.jpg | cjpeg -grayscale -outfile grey.jpg
