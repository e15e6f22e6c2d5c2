#!/bin/sh
# Rebuilds the AAC test streams and their reference PCM (see README.md).
# Needs Debian's ffmpeg (native AAC encoder and decoder), faad and python3.
set -e
cd "$(dirname "$0")"
CORPUS=${CORPUS:-/work/shared/corpus/aac}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# decimate IN OUT CHANNELS: keeps every D-th interleaved sample so that OUT stays small
# (D odd for two channels, so that both are sampled); prints D.
decimate() {
    python3 - "$1" "$2" "$3" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
d = max(1, -(-len(data) // 48000))
if int(sys.argv[3]) == 2 and d % 2 == 0:
    d += 1
samples = [data[i:i + 2] for i in range(0, len(data), 2)]
open(sys.argv[2], 'wb').write(b''.join(samples[::d]))
print(d)
PY
}

# excerpt IN OUT CHANNELS FIRST COUNT: samples FIRST..FIRST+COUNT-1 of every channel.
excerpt() {
    python3 - "$@" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
ch, first, count = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
open(sys.argv[2], 'wb').write(data[first * ch * 2:(first + count) * ch * 2])
PY
}

# stream NAME RATE CHANNELS BITRATE [encoder options]
stream() {
    name=$1 rate=$2 ch=$3 br=$4
    shift 4
    src="$TMP/src_${rate}_${ch}.wav"
    [ -f "$src" ] || python3 gen_signal.py "$src" "$rate" "$ch" 1.0
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$src" -c:a aac -b:a "$br" "$@" -f adts "$name.aac"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$name.aac" -f s16le "$TMP/$name.pcm"
}

stream m8k_32 8000 1 32k -aac_pns 0
stream s12k_40 12000 2 40k -aac_pns 0
stream m16k_48 16000 1 48k -aac_pns 0
stream s22k_64 22050 2 64k -aac_pns 0
stream m24k_64 24000 1 64k -aac_pns 0
stream s32k_96_pce 32000 2 96k -aac_pce 1 -aac_pns 0
stream s44k_128_ms 44100 2 128k -aac_ms 1 -aac_is 0 -aac_pns 0
stream s44k_64_is 44100 2 64k -aac_is 1 -aac_pns 0
stream m48k_96_tns 48000 1 96k -aac_tns 1 -aac_pns 0
stream s48k_320 48000 2 320k -aac_pns 0
stream m64k_128 64000 1 128k -aac_pns 0
stream m88k_160 88200 1 160k -aac_pns 0
stream s96k_256 96000 2 256k -aac_pns 0
stream m22k_48_pns 22050 1 48k -aac_pns 1
stream s16k_48_pns 16000 2 48k -aac_pns 1 -aac_is 0

# Streams for the raw audio reader's codec probe (tests/readers/rawaudio): 8 s of pink
# noise, the seed picked among those tried for what the stream's bytes hold.
# s96k_48_stray: 96 kHz stereo whose first frames hold a byte pair 0B 77 that reads as an
# AC-3 header and, in the first 1,024 bytes, a lone MPEG audio header (seed 106).
# m16k_24_pce: 16 kHz mono with channel configuration 0 and a program_config_element in
# every frame, whose first frame holds bytes that read as an ADTS header of 4 channels
# (seed 14).
noise() {
    name=$1 rate=$2 ch=$3 br=$4 seed=$5
    shift 5
    ffmpeg -nostdin -hide_banner -loglevel error -y -fflags +bitexact -f lavfi \
        -i "anoisesrc=r=$rate:d=8:a=0.2:seed=$seed:c=pink" -c:a aac -b:a "$br" -ac "$ch" "$@" -f adts "$name.aac"
}
noise s96k_48_stray 96000 2 48k 106
noise m16k_24_pce 16000 1 24k 14 -aac_pce 1

for n in m8k_32 s12k_40 m16k_48 s22k_64 m24k_64 s32k_96_pce s44k_128_ms s44k_64_is m48k_96_tns \
         s48k_320 m64k_128 m88k_160 s96k_256; do
    case $n in m*) ch=1 ;; *) ch=2 ;; esac
    echo "$n $(decimate "$TMP/$n.pcm" "$n.ref" $ch)"
done
cp "$TMP/m22k_48_pns.pcm" m22k_48_pns.ref
cp "$TMP/s16k_48_pns.pcm" s16k_48_pns.ref

for f in lc_crc_44s fixture-adts-mpeg2 fixture-adts-mpeg4-2 fixture-id3v2 he1_32m lc_adif_44s; do
    cp "$CORPUS/$f.aac" "$f.aac"
    chmod 644 "$f.aac"
done
for f in lc_crc_44s fixture-adts-mpeg2 fixture-id3v2; do
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$f.aac" -f s16le "$TMP/$f.pcm" || true
    echo "$f $(decimate "$TMP/$f.pcm" "$f.ref" 2)"
done
faad -q -b 1 -f 2 -o "$TMP/adif.pcm" lc_adif_44s.aac
excerpt "$TMP/adif.pcm" lc_adif_44s.ref 2 20480 16384

# he1_32m.ref: channel 0 of FFmpeg's decode (it gives two equal channels), samples 32,768
# to 40,959 at 32 kHz; the SBR tests compare the band below the SBR crossover with it.
ffmpeg -nostdin -hide_banner -loglevel error -y -i he1_32m.aac -f s16le "$TMP/he1_32m.pcm"
python3 - "$TMP/he1_32m.pcm" he1_32m.ref <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
first, count = 32768, 8192
open(sys.argv[2], 'wb').write(b''.join(data[4 * i:4 * i + 2] for i in range(first, first + count)))
PY

# he1_44s.aac (the corpus stream) and he1_44s.ref: FFmpeg's decode, both channels,
# samples 32,768 to 40,959 at 44.1 kHz; the SBR tests compare the full band with it.
cp "$CORPUS/he1_44s.aac" he1_44s.aac
chmod 644 he1_44s.aac
ffmpeg -nostdin -hide_banner -loglevel error -y -c:a aac -i he1_44s.aac -f s16le "$TMP/he1_44s.pcm"
excerpt "$TMP/he1_44s.pcm" he1_44s.ref 2 32768 8192

# he1_32m.bands, he1_44s.bands: FFmpeg's per-frame band energies above the SBR crossover.
/usr/bin/python3 sbr_reference.py
