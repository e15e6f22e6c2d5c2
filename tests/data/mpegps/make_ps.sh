#!/bin/sh
# Writes the program stream reader's test files and their packet lists (FFmpeg 5.1 of
# Debian 12); run in this folder. See README.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -v error -y -fflags +bitexact "$@"; }
video="-f lavfi -i testsrc=size=96x64:rate=25:duration=0.6"
tone() { echo "-f lavfi -i sine=frequency=440:sample_rate=$1:duration=0.6"; }
mpeg2="-c:v mpeg2video -g 6 -q:v 8"

ff $video $(tone 44100) -c:v mpeg1video -g 6 -q:v 8 -c:a mp2 -b:a 64k -ac 1 -f mpeg mpeg1_mp2.mpg
ff $video $(tone 44100) -c:v mpeg4 -g 6 -q:v 8 -c:a mp2 -b:a 64k -ac 1 -f mpeg mpeg4_mp2.mpg
ff $video $(tone 48000) $mpeg2 -c:a ac3 -b:a 64k -ac 1 -f vob mpeg2_ac3.vob
ff $video -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.3 $mpeg2 -c:a pcm_dvd -ac 1 -f vob mpeg2_lpcm.vob
ff $video $(tone 44100) $mpeg2 -c:a mp2 -b:a 64k -ac 1 -f svcd mpeg2_mp2_svcd.mpg
# Four seconds, the copy whose time stamps the tests rewrite.
ff -f lavfi -i testsrc=size=96x64:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 \
   -c:v mpeg4 -g 12 -q:v 8 -c:a mp2 -b:a 64k -ac 1 -f mpeg mpeg4_mp2_4s.mpg
# The same with MPEG-2 pictures and B-frames: packets of several small pictures, one stamp.
ff -f lavfi -i testsrc=size=96x64:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 \
   -c:v mpeg2video -g 12 -bf 2 -q:v 8 -c:a mp2 -b:a 64k -ac 1 -f mpeg mpeg2_bframes_4s.mpg
# Sound that begins 2 s after the pictures, in 512-byte packs: its first packet comes
# after the first hundred PES packets.
ff -f lavfi -i testsrc=size=160x120:rate=25:duration=3 -itsoffset 2 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 \
   -c:v mpeg1video -g 12 -q:v 2 -c:a mp2 -b:a 64k -ac 1 -packetsize 512 -f mpeg late_audio.mpg
# MPEG-4 in 512-byte packs: a key picture without a time stamp of its own, its time
# following from the group of VOPs before its VOP.
ff -f lavfi -i testsrc=size=160x120:rate=25:duration=3 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 \
   -c:v mpeg4 -g 25 -q:v 2 -c:a mp2 -b:a 64k -ac 1 -packetsize 512 -f vob mpeg4_keys_split.mpg
# A video CD file: FFmpeg's VCD stream in 2,352-byte sectors of a RIFF "CDXA" file.
ff $video $(tone 44100) -c:v mpeg1video -g 6 -q:v 8 -c:a mp2 -b:a 64k -ac 1 -f vcd -packetsize 2324 "$tmp/vcd.mpg"
python3 cdxa_wrap.py "$tmp/vcd.mpg" vcd.dat
# AAC from GStreamer's muxer: ADTS frames under stream id 0xC0, typed 0x0F in its stream
# map (needs gst-launch-1.0 with mpegpsmux and avenc_aac).
gst-launch-1.0 -q mpegpsmux name=m ! filesink location=aac_gst.mpg audiotestsrc num-buffers=47 samplesperbuffer=1024 ! \
    audio/x-raw,rate=48000,channels=1 ! avenc_aac ! aacparse ! audio/mpeg,stream-format=adts ! m.
# H.264 (Baseline, an IDR picture every 0.4 s) and AAC from GStreamer's muxer: each
# access unit a PES packet, beginning with a four-byte start code and a delimiter, the
# parameter sets before every IDR picture (needs x264enc too).
gst-launch-1.0 -q videotestsrc num-buffers=25 ! video/x-raw,format=I420,width=96,height=64,framerate=25/1 ! \
    x264enc key-int-max=10 ! video/x-h264,profile=baseline ! h264parse ! mpegpsmux name=m ! \
    filesink location=h264_aac_gst.mpg audiotestsrc num-buffers=24 samplesperbuffer=1024 ! \
    audio/x-raw,rate=48000,channels=1 ! avenc_aac ! aacparse ! audio/mpeg,stream-format=adts ! m.
cp /work/shared/corpus/containers/fixture.ps.mpg fixture.ps.mpg && chmod 644 fixture.ps.mpg

for f in *.mpg *.vob *.dat; do
    python3 ../../tools/pes_packet_list.py "$f"
done
