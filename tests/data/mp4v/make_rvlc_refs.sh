#!/bin/sh
# Writes the reversible-VLC test streams with the test writer (tests/video/mpeg4/
# mp4v_rvlc_writer.cpp, through the video_tests binary) and FFmpeg's decode of each as
# NAME.ref.yuv: YUV 4:2:0 frames, frame after frame, with its integer inverse DCT
# (-idct int, the one closest to the decoder's). FFmpeg's encoder cannot write these
# streams, its decoder reads them. Run from this folder:
#   sh make_rvlc_refs.sh path/to/video_tests
set -eu
tests=${1:-../../../build/release/tests/video_tests}
RR_MP4V_WRITE_RVLC=$(pwd) "$tests" --gtest_filter=Mp4vRvlcStreams.FfmpegDecodesTheSamePictures >/dev/null
for s in rvlc_80x48 rvlc_64x64 rvlc_one_packet; do
    ffmpeg -v error -y -idct int -i $s.m4v -f rawvideo -pix_fmt yuv420p $s.ref.yuv
done
