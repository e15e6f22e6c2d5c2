#!/bin/sh
# Rebuilds the reference decodes of this folder (see README.md) with Debian 12's FFmpeg.
set -e
cd "$(dirname "$0")"
mp4=../mp4
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$mp4/fixture.m4a" -f s16le -acodec pcm_s16le fixture_m4a.s16
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$mp4/rec_basic.mp4" -f s16le -acodec pcm_s16le rec_basic.s16
ffmpeg -nostdin -hide_banner -loglevel error -y -i ../mpegts/h264_aac_m2ts.m2ts -f s16le -acodec pcm_s16le h264_aac_m2ts.s16
ffmpeg -nostdin -hide_banner -loglevel error -y -i ../mpegps/aac_gst.mpg -f s16le -acodec pcm_s16le aac_gst.s16
