#!/bin/sh
# Makes the small libx264 Baseline test streams and their reference md5s (FFmpeg's
# decode, cropped to the SPS window, all pictures in order). Run from this folder.
set -e
SRC="testsrc2=size=176x144:rate=25,noise=alls=12:allf=t"
enc() { # name, frames, source, x264 params
  ffmpeg -v error -y -f lavfi -i "$3" -frames:v "$2" -pix_fmt yuv420p -c:v libx264 -profile:v baseline \
    -x264-params "$4" -f h264 "$1.264"
  echo "$(ffmpeg -v error -i "$1.264" -f rawvideo -pix_fmt yuv420p - | md5sum | cut -d' ' -f1)  $1.264" >> reference_md5.txt
}
: > reference_md5.txt
enc slices_refs 20 "$SRC" "slices=4:ref=4:keyint=10:bframes=0:qp=28"
enc deblock_off 12 "$SRC" "no-deblock=1:ref=2:qp=30"
enc deblock_offsets 12 "$SRC" "deblock=-3,3:ref=3:qp=32:slices=2"
enc deblock_strong 12 "$SRC" "deblock=6,6:ref=1:qp=36"
enc qp_high 12 "$SRC" "qp=48:ref=2"
enc qp_low 6 "$SRC" "qp=4:ref=1"
enc crop_120x90 10 "testsrc2=size=120x90:rate=25,noise=alls=8:allf=t" "ref=3:qp=26:slice-max-size=300"
enc constrained_intra 12 "$SRC" "constrained-intra=1:ref=2:qp=26:slices=3"
enc fast_motion 16 "mandelbrot=size=176x144:rate=25" "ref=5:qp=24:me=umh:merange=48:subme=7:partitions=all"
enc bench_720p 30 "testsrc2=size=1280x720:rate=30,noise=alls=6:allf=t" "ref=3:crf=30:keyint=30:slices=2"
enc refs16 24 "$SRC" "ref=16:keyint=24:qp=30"
enc intra_refresh 30 "$SRC" "intra-refresh=1:keyint=10:ref=1:qp=28"
# QP 0 makes libx264 switch to lossless coding, which Baseline lacks: 1 is the lowest.
enc qp_one 3 "$SRC" "qp=1:ref=1"
enc qp_max 12 "$SRC" "qp=51:ref=2"
enc size_1080p 3 "testsrc2=size=1920x1080:rate=25" "ref=2:qp=34:slices=4"
# A stream that changes its picture size: 6 pictures of 64x48, then (a new SPS and IDR)
# 6 of 128x96. Not in reference_md5.txt: the engine decodes the first 6 and then reports
# the size change.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 6 -pix_fmt yuv420p -c:v libx264 \
  -profile:v baseline -x264-params "qp=30" -f h264 size_change_a.tmp
ffmpeg -v error -y -f lavfi -i "testsrc2=size=128x96:rate=25" -frames:v 6 -pix_fmt yuv420p -c:v libx264 \
  -profile:v baseline -x264-params "qp=30" -f h264 size_change_b.tmp
cat size_change_a.tmp size_change_b.tmp > size_change.264
rm -f size_change_a.tmp size_change_b.tmp
