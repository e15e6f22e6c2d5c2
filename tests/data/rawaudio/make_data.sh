#!/bin/sh
# Writes the raw audio reader's and the ID3 parser's test files, their ffprobe packet
# lists (with file positions) and ffprobe's format tags (FFmpeg 5.1 of Debian 12 with
# libmp3lame); run in this folder. See README.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
corpus=${CORPUS:-/work/shared/corpus}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -v error -y -fflags +bitexact "$@"; }
tone="-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1.5"
plain="-id3v2_version 0 -write_id3v1 0 -map_metadata -1"

# Constant bit rate without a Xing/Info frame; variable bit rate with a Xing header.
ff $tone -c:a libmp3lame -b:a 32k -ac 1 -write_xing 0 $plain cbr.mp3
ff $tone -c:a libmp3lame -q:a 7 -ac 1 $plain vbr_xing.mp3

# Constant bit rate with an Info frame coded at 56 kbit/s before 64 kbit/s sound, as LAME
# may code it: FFmpeg's own Info frame (at the sound's rate) is rewritten at 56 kbit/s.
ff -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:a libmp3lame -b:a 64k -ac 1 $plain "$tmp/info.mp3"
python3 - "$tmp/info.mp3" info_56k.mp3 <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
# MPEG-1 Layer III mono: the tag follows the header and 17 bytes of side information.
assert data[:2] == b"\xff\xfb" and data[21:25] == b"Info", data[:32]
size = 144000 * 64 // 44100 + ((data[2] >> 1) & 1)
smaller = 144000 * 56 // 44100  # 182 bytes, no padding
header = bytes([0xFF, 0xFB, 0x40 | (data[2] & 0x0C), data[3]])  # bit-rate index 4: 56 kbit/s
open(sys.argv[2], "wb").write(header + data[4:smaller] + data[size:])
PY
# Tagged files: ID3v2.3 and ID3v2.4 with a picture, and an ID3v1 tag.
ff -f lavfi -i color=c=red:size=8x8:duration=1 -frames:v 1 "$tmp/pic.png"
meta="-metadata artist=Tester -metadata album=Road_Trip -metadata genre=(17) -metadata track=3/12
      -metadata comment=Dash_camera -metadata composer=Nobody -metadata disc=1/2"
ff $tone -i "$tmp/pic.png" -map 0 -map 1 -c:a libmp3lame -b:a 32k -ac 1 -c:v copy -write_xing 0 \
   -id3v2_version 3 -write_id3v1 1 -metadata title="Nacht über Land" -metadata date=2021 $meta \
   -metadata:s:v title="Front cover of the album" -metadata:s:v comment="Cover (front)" tags_v23.mp3
ff $tone -i "$tmp/pic.png" -map 0 -map 1 -c:a libmp3lame -b:a 32k -ac 1 -c:v copy -write_xing 0 \
   -id3v2_version 4 -write_id3v1 0 -metadata title="Fahrt über Straße" $meta \
   -metadata:s:v title="Bild vorne über" -metadata:s:v comment="Cover (front)" tags_v24.mp3

cp "$corpus/containers/fixture.amr" fixture.amr

# ADTS with channel configuration 0 and a program_config_element of 3 (L R C) and of 4
# (quad) channels; ffprobe: 3 and 4 channels, 9 frames (1,152 ms).
for spec in 3ch:3.0 4ch:quad; do
    ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -af "aformat=channel_layouts=${spec#*:}" \
       -c:a aac -aac_pce 1 -b:a 24k "pce_${spec%%:*}.aac"
done

for f in cbr.mp3 vbr_xing.mp3 info_56k.mp3 tags_v23.mp3 tags_v24.mp3 fixture.amr pce_3ch.aac pce_4ch.aac; do
    python3 ../../tools/make_packet_list.py --pos "$f" 0
done
for f in ../aac/fixture-adts-mpeg4-2.aac ../aac/fixture-id3v2.aac ../aac/s96k_48_stray.aac ../aac/m16k_24_pce.aac \
         ../aac/s32k_96_pce.aac; do
    python3 ../../tools/make_packet_list.py --pos "$f" 0
    mv "$f.packets.txt" "$(basename "$f").packets.txt"
done
for f in tags_v23.mp3 tags_v24.mp3 ../aac/fixture-id3v2.aac; do
    out="$(basename "$f").tags.txt"
    ffprobe -v error -show_entries format_tags -of flat "$f" > "$out"
    # The attached picture's bytes: the size of the picture stream's one packet.
    ffprobe -v error -select_streams v -show_entries packet=size -of flat "$f" | sed 's/packets.packet.0.size/picture.size/' >> "$out"
done
