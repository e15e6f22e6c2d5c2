#!/bin/sh
# mediatool's command-line checks, one per CTest test.
#   mediatool_checks.sh CHECK MEDIATOOL SOURCE_DIR WORK_DIR
# PlayMissingFile: the stopped callback carries "File not found" (0x80000010), no
#   opened event, and the tool fails with the engine's text.
# InfoUnsupportedFile: a file of no known container fails with "Unsupported file".
# TextAndSamples: every data-track record of a generated recording with its time, and
#   one line per video sample with the first one a key frame.
# PlayWav: an AAC recording plays to its end on the virtual sound device, which writes
#   the 0.77 s of stereo sound (and its start-up silence) to a WAV file.
# PlayTransportStream: H.264 + AAC in an MPEG transport stream plays to its end with
#   picture and sound: the pictures presented are those of the same streams in AVI
#   (tests/data/avi/h264_aac.avi, made with the same encoder settings), and over 1.4 s of
#   sound is played.
# InfoLostIndex: a recording whose index ("moov") is zeroed or cut off has no track to
#   read: info and play fail with "Stream syntax error" instead of describing an empty
#   file.
# DecodeBadInput: decode-video and decode-audio of empty, random or missing input, and
#   of a recording without sound, fail with a message (the engine's text, never "Unknown
#   error") and leave an existing output file as it was. An output that is a pipe (as
#   /dev/null is a device) gets the whole output and stays a pipe.
# SamplesCutRecording: a recording cut off inside its media data lists the samples
#   before the cut, then fails with "File read failed" instead of ending as if whole.
# PlayWavWithoutSound: play --wav of a recording whose audio decoder cannot start
#   (a damaged AudioSpecificConfig) fails with a message and the decoder's error, and an
#   existing WAV file stays as it was.
# PlayHttp: a camera recording served by Python's http.server plays from http:// and
#   httpm:// with the pictures (md5 of --y4m) and the sound (md5 of --wav without the
#   sound device's start-up and closing silence, whose length depends on timing) of the
#   local file; no temporary download file is left; a missing file gives "File not
#   found"; with the debug log on, the traffic goes to http_log.txt in the temporary
#   folder (never into the current one).
# PlayHttpTrickle: a recording that downloads more slowly than it plays waits at the
#   download front and plays on: every picture of the local file, in order (a picture
#   held while waiting is presented again), and the play ends normally.
# PlayRawAac: an ADTS and an ADIF file, read by the raw audio reader, play on the virtual
#   sound device sample for sample as decode-audio decodes them (after the device's own
#   start-up silence, and followed by nothing but silence).
# PlayHeAacV2: HE-AAC v2 (SBR with parametric stereo) decodes as codec 253 in stereo at
#   the SBR rate (ADTS and MP4, 44.1 and 48 kHz), and a camera recording whose sound is
#   HE-AAC v2 plays its stereo sound on the virtual sound device sample for sample as
#   decode-audio decodes it.
# PlayAsf: an ASF file of H.264 and AAC plays to its end with picture and sound: the
#   pictures shown are FFmpeg's (each once), and the WAV holds about 1.5 s of sound; ASF
#   files of MPEG-4 Part 2 ("MP4S", "FMP4") and AAC play their 15 pictures and sound.
# PlayJpeg: motion JPEG in AVI and in MP4 plays all of FFmpeg's 10 pictures at 96x64 (4:2:0,
#   and FFmpeg's 4:4:4 in tests/data/avi, which it signals as 1x2 sampling throughout);
#   a JPEG still plays as one picture of its own size (227x149) held for its 1,000 ms,
#   and decode-video
#   writes that picture.
# PlayVideoPorts: --video-port chooses the port that --y4m records: the DirectDraw port
#   presents the OEM port's pictures (the same Y4M), the GDI port all of them at the
#   display size (576 x 480 in the 640 x 480 window); an unknown port is a usage error.
# PlayDataTrack: a camera recording plays to its end with its data track decoded as
#   timed text: no "Unsupported text codec" (0x80000032) or other error.
set -eu
check=$1
tool=$2
src=$3
work=$4
mkdir -p "$work"
cd "$work"
mp4="$src/tests/data/mp4"

case "$check" in
PlayMissingFile)
    if "$tool" play /nonexistent/clip.mp4 > play_out.txt 2> play_err.txt; then
        echo "play of a missing file succeeded"; exit 1
    fi
    grep -q 'event=stopped state=12 .*err=0x80000010' play_out.txt
    if grep -q event=opened play_out.txt; then
        echo "a missing file was reported as opened"; exit 1
    fi
    grep -q 'File not found' play_err.txt
    ;;
InfoUnsupportedFile)
    if "$tool" info "$src/README.md" 2> info_err.txt; then
        echo "info of a text file succeeded"; exit 1
    fi
    grep -q 'Unsupported file' info_err.txt
    ;;
TextAndSamples)
    "$tool" text "$mp4/rec_basic.mp4" > text_out.txt
    test "$(wc -l < text_out.txt)" -eq "$(wc -l < "$mp4/rec_basic.records.txt")"
    head -1 text_out.txt | grep -q '^0 G[$]GPRMC,'
    "$tool" samples "$mp4/rec_basic.mp4" --kind video > samples_out.txt
    test "$(wc -l < samples_out.txt)" -eq 75
    head -1 samples_out.txt | grep -q '^0 40 [0-9]* 1 00000001'
    ;;
PlayVideoPorts)
    for port in oem ddraw gdi; do
        "$tool" play "$mp4/rec_basic.mp4" --video-port $port --y4m $port.y4m --timeout 60 > play_$port.txt 2>/dev/null
        grep -q 'event=stopped state=12 .*err=0x00000000' play_$port.txt
    done
    cmp oem.y4m ddraw.y4m
    head -1 gdi.y4m | grep -q '^YUV4MPEG2 W576 H480 '
    test "$(grep -a -c '^FRAME$' gdi.y4m)" -eq "$(grep -a -c '^FRAME$' oem.y4m)"
    if "$tool" play "$mp4/rec_basic.mp4" --video-port dx 2> usage.txt; then
        echo "an unknown port was taken"; exit 1
    fi
    grep -q 'video-port' usage.txt
    ;;
PlayDataTrack)
    "$tool" play "$mp4/rec_basic.mp4" --timeout 60 > play_text_out.txt
    grep -q 'event=stopped state=12 .*err=0x00000000' play_text_out.txt
    if grep -q 'err=0x80000032' play_text_out.txt; then
        echo "the data track was refused as text"; exit 1
    fi
    ;;
PlayAsf)
    asf="$src/tests/data/asf/h264_aac.asf"
    "$tool" play "$asf" --y4m play.y4m --wav play.wav > play_asf_out.txt
    grep -q 'event=stopped state=12 .*err=0x00000000' play_asf_out.txt
    python3 - play.y4m play.wav "$(cat "$asf.yuv.md5")" <<'PY'
import array, hashlib, sys
data = open(sys.argv[1], "rb").read()
header, rest = data.split(b"\n", 1)
assert header.startswith(b"YUV4MPEG2 W96 H64"), header
size = 96 * 64 * 3 // 2
pictures = b""
while rest:
    line, rest = rest.split(b"\n", 1)
    assert line.startswith(b"FRAME"), line
    pictures += rest[:size]
    rest = rest[size:]
assert len(pictures) == 15 * size, len(pictures) // size
assert hashlib.md5(pictures).hexdigest() == sys.argv[3], "pictures differ from FFmpeg's"
wav = open(sys.argv[2], "rb").read()
assert wav[:4] == b"RIFF"
rate = int.from_bytes(wav[24:28], "little")
channels = int.from_bytes(wav[22:24], "little")
pcm = array.array("h", wav[44:])
assert len(pcm) / channels / rate > 1.3, len(pcm)
assert max(pcm) > 2000, "no sound"
PY
    for tag in MP4S FMP4; do
        # MPEG-4 Part 2 in ASF: the 15 pictures the player shows are those decode-video
        # decodes from the same file, and the sound plays.
        "$tool" play "$src/tests/data/asf/mpeg4_aac_$tag.asf" --y4m mp4v.y4m --wav mp4v.wav > play_mp4v_out.txt
        grep -q 'event=stopped state=12 .*err=0x00000000' play_mp4v_out.txt
        "$tool" decode-video "$src/tests/data/asf/mpeg4_aac_$tag.asf" mp4v.yuv > /dev/null
        python3 - mp4v.y4m mp4v.yuv mp4v.wav <<'PY'
import array, sys
pictures = open(sys.argv[1], "rb").read().split(b"FRAME\n")[1:]
assert len(pictures) == 15, len(pictures)
assert b"".join(pictures) == open(sys.argv[2], "rb").read(), "shown pictures differ from decode-video's"
pcm = array.array("h", open(sys.argv[3], "rb").read()[44:])
assert max(pcm) > 2000, "no sound"
PY
    done
    ;;
PlayWav)
    "$tool" play "$mp4/fixture.m4a" --wav play.wav > play_wav_out.txt
    head -c 4 play.wav | grep -q RIFF
    test "$(stat -c %s play.wav)" -gt 147000
    ;;
PlayTransportStream)
    "$tool" play "$src/tests/data/mpegts/h264_aac.ts" --y4m ts.y4m --wav ts.wav --timeout 20 > play_out.txt
    "$tool" play "$src/tests/data/avi/h264_aac.avi" --y4m avi.y4m --timeout 20 > /dev/null
    grep -q event=opened play_out.txt
    test "$(grep -c FRAME ts.y4m)" -eq 15
    # The frames after each file's header line.
    test "$(sed 1d ts.y4m | md5sum)" = "$(sed 1d avi.y4m | md5sum)"
    head -c 4 ts.wav | grep -q RIFF
    # 8 kHz mono 16-bit: 1.4 s is 22,400 bytes.
    test "$(stat -c %s ts.wav)" -gt 22444
    ;;
InfoLostIndex)
    rec="$mp4/rec_basic.mp4"
    # The moov follows the 32-byte ftyp: its size is the big-endian word at byte 32.
    test "$(dd if="$rec" bs=1 skip=36 count=4 2>/dev/null)" = moov
    moov_size=$(od -An -tu1 -j32 -N4 "$rec" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
    cp "$rec" zeroed.mp4
    dd if=/dev/zero of=zeroed.mp4 bs=1 seek=32 count="$moov_size" conv=notrunc 2>/dev/null
    head -c 1000 "$rec" > cut.mp4
    for f in zeroed.mp4 cut.mp4; do
        if "$tool" info "$f" > info_out.txt 2> info_err.txt; then
            echo "info of $f succeeded: $(cat info_out.txt)"; exit 1
        fi
        grep -q 'Stream syntax error (0x8000001A)' info_err.txt
        if "$tool" play "$f" --timeout 5 > play_out.txt 2> play_err.txt; then
            echo "play of $f succeeded"; exit 1
        fi
        grep -q 'Stream syntax error' play_err.txt
    done
    ;;
DecodeBadInput)
    : > empty.264
    python3 -c "import random, sys; random.seed(7); sys.stdout.buffer.write(bytes(random.getrandbits(8) for _ in range(4000)))" > random.264
    cp random.264 random.aac
    for input in empty.264 random.264 missing.264; do
        echo kept > out.yuv
        if "$tool" decode-video "$input" out.yuv > /dev/null 2> err.txt; then
            echo "decode-video of $input succeeded"; exit 1
        fi
        test "$(cat out.yuv)" = kept
        grep -q "mediatool: $input: " err.txt
        if grep -q 'Unknown error' err.txt; then cat err.txt; exit 1; fi
    done
    grep -q 'File not found' err.txt
    for input in random.aac missing.aac "$mp4/rec_bars.mp4"; do
        echo kept > out.pcm
        if "$tool" decode-audio "$input" out.pcm > /dev/null 2> err.txt; then
            echo "decode-audio of $input succeeded"; exit 1
        fi
        test "$(cat out.pcm)" = kept
        grep -q "mediatool: $input: " err.txt
        if grep -q 'Unknown error' err.txt; then cat err.txt; exit 1; fi
    done
    grep -q 'No such track (0x80000057)' err.txt
    # No temporary file is left behind.
    test "$(ls out.yuv.* out.pcm.* 2> /dev/null | wc -l)" -eq 0
    # A pipe as the output gets the sound and is not replaced by a file.
    "$tool" decode-audio "$src/tests/data/aac/m8k_32.aac" file.pcm > /dev/null
    rm -f pipe.pcm
    mkfifo pipe.pcm
    cat pipe.pcm > from_pipe.pcm &
    reader=$!
    "$tool" decode-audio "$src/tests/data/aac/m8k_32.aac" pipe.pcm > /dev/null
    wait "$reader"
    test -p pipe.pcm
    cmp file.pcm from_pipe.pcm
    test "$(ls pipe.pcm.* 2> /dev/null | wc -l)" -eq 0
    ;;
SamplesCutRecording)
    head -c 12000 "$mp4/rec_basic.mp4" > cut.mp4
    if "$tool" samples cut.mp4 --kind video > samples_out.txt 2> err.txt; then
        echo "samples of a cut recording succeeded"; exit 1
    fi
    test "$(wc -l < samples_out.txt)" -gt 0
    test "$(wc -l < samples_out.txt)" -lt 75
    grep -q 'File read failed (0x80000012)' err.txt
    ;;
PlayWavWithoutSound)
    # The AudioSpecificConfig follows the descriptor tag 05 and its four-byte length;
    # object type 0 is no AAC the decoder knows.
    python3 - "$mp4/rec_sound_2s.mp4" no_sound.mp4 <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(bytes.fromhex('0580808005')) + 5
data[at] = 0
open(sys.argv[2], 'wb').write(data)
PY
    echo kept > out.wav
    if "$tool" play no_sound.mp4 --wav out.wav --timeout 10 > play_out.txt 2> err.txt; then
        echo "play --wav without sound succeeded"; exit 1
    fi
    test "$(cat out.wav)" = kept
    grep -q 'out.wav: no sound was played' err.txt
    grep -q 'Audio decoder init failed (0x80000033)' err.txt
    grep -q event=stopped play_out.txt
    ;;
PlayHttp)
    rm -rf www tmp && mkdir -p www tmp
    cp "$mp4/rec_basic.mp4" www/rec.mp4
    python3 -u -m http.server 0 --bind 127.0.0.1 --directory www > server.txt 2>&1 &
    server=$!
    trap 'kill $server 2>/dev/null || true' EXIT
    port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' server.txt)
        [ -n "$port" ] && break
        sleep 0.1
    done
    test -n "$port"
    sound_md5() {
        python3 -c 'import sys, hashlib
pcm = open(sys.argv[1], "rb").read()[44:]
frames = [pcm[i:i + 4] for i in range(0, len(pcm) - 3, 4)]
while frames and frames[0] == bytes(4): frames.pop(0)
while frames and frames[-1] == bytes(4): frames.pop()
print(len(frames), hashlib.md5(b"".join(frames)).hexdigest())' "$1"
    }
    TMPDIR="$work/tmp" "$tool" play www/rec.mp4 --y4m local.y4m --wav local.wav > /dev/null
    for scheme in http httpm; do
        TMPDIR="$work/tmp" "$tool" play "$scheme://127.0.0.1:$port/rec.mp4" --y4m "$scheme.y4m" --wav "$scheme.wav" \
            --timeout 60 > "$scheme.txt"
        grep -q 'event=opened' "$scheme.txt"
        test "$(md5sum < "$scheme.y4m")" = "$(md5sum < local.y4m)"
        test "$(sound_md5 "$scheme.wav")" = "$(sound_md5 local.wav)"
    done
    test -z "$(ls tmp)"
    if TMPDIR="$work/tmp" "$tool" play "http://127.0.0.1:$port/missing.mp4" > missing.txt 2> missing_err.txt; then
        echo "play of a missing URL succeeded"; exit 1
    fi
    grep -q 'File not found' missing_err.txt
    grep -q 'event=stopped state=12 .*err=0x80000010' missing.txt
    test ! -e http_log.txt
    RR_DEBUG_LOG="$work/debug.txt" TMPDIR="$work/tmp" "$tool" play "http://127.0.0.1:$port/rec.mp4" > /dev/null
    grep -q '^C => S' tmp/http_log.txt
    grep -q '^\[GET /rec.mp4 HTTP/1.1' tmp/http_log.txt
    grep -q '^S => C' tmp/http_log.txt
    test "$(ls tmp)" = http_log.txt
    test ! -e http_log.txt
    ;;
PlayHttpTrickle)
    rm -rf www && mkdir -p www
    cp "$mp4/rec_basic.mp4" www/
    python3 -u "$src/tests/tools/http_test_server.py" www --lifetime 120 > server.txt 2>&1 &
    server=$!
    trap 'kill $server 2>/dev/null || true' EXIT
    port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' server.txt)
        [ -n "$port" ] && break
        sleep 0.1
    done
    test -n "$port"
    "$tool" play www/rec_basic.mp4 --y4m local.y4m --wav /dev/null > /dev/null
    "$tool" play "http://127.0.0.1:$port/trickle/rec_basic.mp4" --y4m slow.y4m --wav /dev/null \
        --timeout 60 > slow.txt
    grep -q 'event=stopped state=12 ' slow.txt
    python3 - local.y4m slow.y4m <<'PY'
import sys
def pictures(name):
    return open(name, 'rb').read().split(b'FRAME\n')[1:]
local, slow = pictures(sys.argv[1]), pictures(sys.argv[2])
shown = [p for i, p in enumerate(slow) if i == 0 or p != slow[i - 1]]
assert shown == local, (len(local), len(slow), len(shown))
PY
    ;;
PlayRawAac)
    for f in fixture-adts-mpeg4-2.aac lc_adif_44s.aac; do
        "$tool" decode-audio "$src/tests/data/aac/$f" "$f.pcm" > /dev/null
        "$tool" play "$src/tests/data/aac/$f" --wav "$f.wav" --timeout 30 > play_out.txt
        grep -q 'event=stopped state=12 .*err=0x00000000' play_out.txt
        python3 - "$f.pcm" "$f.wav" <<'PY'
import struct, sys
def samples(raw):
    return struct.unpack('<%dh' % (len(raw) // 2), raw[:len(raw) // 2 * 2])
def wav_data(raw):
    pos = 12
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack('<I', raw[pos + 4:pos + 8])[0]
        if cid == b'data':
            return raw[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return b''
def first_sound(x):
    return next((i for i, v in enumerate(x) if v), len(x)) // 2 * 2
decoded = samples(open(sys.argv[1], 'rb').read())
played = samples(wav_data(open(sys.argv[2], 'rb').read()))
start = first_sound(played) - first_sound(decoded)
assert start >= 0, 'sound played before the decoded sound starts'
played = played[start:]
assert len(decoded) > 10000, 'too little decoded'
assert played[:len(decoded)] == decoded, 'played sound differs from the decoded sound'
assert not any(played[len(decoded):]), 'sound after the end'
PY
    done
    ;;
PlayHeAacV2)
    "$tool" decode-audio "$src/tests/data/aac/he2_44s.aac" he2_44s.pcm | grep -q '^rate 44100 channels 2 .* codec 253$'
    "$tool" decode-audio "$mp4/he2_44s.m4a" he2_44s_m4a.pcm | grep -q '^rate 44100 channels 2 .* codec 253$'
    "$tool" decode-audio "$mp4/he2_48s.m4a" he2_48s.pcm | grep -q '^rate 48000 channels 2 .* codec 253$'
    "$tool" decode-audio "$mp4/rec_he2.mp4" rec.pcm | grep -q '^rate 44100 channels 2 .* codec 253$'
    "$tool" play "$mp4/rec_he2.mp4" --wav rec.wav --timeout 30 > play_out.txt
    grep -q 'event=stopped state=12 .*err=0x00000000' play_out.txt
    python3 - rec.pcm rec.wav <<'PY'
import struct, sys
def samples(raw):
    return struct.unpack('<%dh' % (len(raw) // 2), raw[:len(raw) // 2 * 2])
def wav(raw):
    pos, fmt, data = 12, None, b''
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack('<I', raw[pos + 4:pos + 8])[0]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHI', raw[pos + 8:pos + 16])
        if cid == b'data':
            data = raw[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return fmt, data
def first_sound(x):
    return next((i for i, v in enumerate(x) if v), len(x)) // 2 * 2
decoded = samples(open(sys.argv[1], 'rb').read())
fmt, data = wav(open(sys.argv[2], 'rb').read())
assert fmt[1:] == (2, 44100), 'played as %s' % (fmt,)
played = samples(data)
start = first_sound(played) - first_sound(decoded)
assert start >= 0, 'sound played before the decoded sound starts'
played = played[start:]
assert len(decoded) > 100000, 'too little decoded'
assert played[:len(decoded)] == decoded, 'played sound differs from the decoded sound'
assert sum(decoded[i] != decoded[i + 1] for i in range(0, len(decoded), 2)) > len(decoded) // 4, 'not stereo'
PY
    ;;
PlayJpeg)
    jpeg="$src/tests/data/jpeg"
    frames() { python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"FRAME\n"))' "$1"; }
    for clip in "$jpeg/mjpeg_420.avi" "$jpeg/mjpeg_420.mp4" "$src/tests/data/avi/mjpeg_pcm16.avi"; do
        "$tool" play "$clip" --y4m clip.y4m > play_out.txt
        head -1 clip.y4m | grep -q '^YUV4MPEG2 W96 H64 '
        test "$(frames clip.y4m)" -eq 10
    done
    "$tool" play "$jpeg/testorig.jpg" --y4m still.y4m > play_out.txt
    head -1 still.y4m | grep -q '^YUV4MPEG2 W227 H149 '
    test "$(frames still.y4m)" -eq 1
    # The still stays up for its second: playback stops at 1,000 ms, not once it is shown.
    grep -q 'event=state state=12 pos=1000 ' play_out.txt
    "$tool" decode-video "$jpeg/testimgp.jpg" still.yuv > decode_out.txt
    test "$(stat -c %s still.yuv)" -eq $((227 * 149 + 2 * 114 * 75))
    ;;
*)
    echo "unknown check $check"; exit 2
    ;;
esac
