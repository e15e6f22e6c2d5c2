#!/bin/sh
# Writes the data-partitioned test streams of the test writer (tests/video/mpeg4/
# mp4v_rvlc_writer.cpp, through the video_tests binary): the reversible-VLC streams
# (rvlc_*) and the streams with S-VOPs (GMC, gmc_partitioned*). FFmpeg's decode of each
# becomes NAME.ref.yuv: YUV 4:2:0 frames, frame after frame, with its integer inverse DCT
# (-idct int, the one closest to the decoder's). FFmpeg's encoder cannot write these
# streams, its decoder reads them. For the S-VOP streams FFmpeg 5.1 needs two switches:
# -ec 0, because it marks every macroblock of a data-partitioned S-VOP as having lost its
# DC and conceals them all; -cpuflags 0, because its SIMD warp is not exact (its C warp
# is). Run from this folder:
#   sh make_rvlc_refs.sh path/to/video_tests
set -eu
tests=${1:-../../../build/release/tests/video_tests}
RR_MP4V_WRITE_RVLC=$(pwd) "$tests" --gtest_filter=Mp4vRvlcStreams.FfmpegDecodesTheSamePictures >/dev/null
RR_MP4V_WRITE_GMC=$(pwd) "$tests" --gtest_filter=Mp4vGmcPartitioned.StreamsDecodeToFfmpegsPictures >/dev/null
for s in rvlc_80x48 rvlc_64x64 rvlc_one_packet; do
    ffmpeg -v error -y -idct int -i $s.m4v -f rawvideo -pix_fmt yuv420p $s.ref.yuv
done
for s in gmc_partitioned gmc_partitioned_rvlc; do
    ffmpeg -v error -y -cpuflags 0 -idct int -ec 0 -i $s.m4v -f rawvideo -pix_fmt yuv420p $s.ref.yuv
done
