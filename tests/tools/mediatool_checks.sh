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
# InfoLostIndex: a recording whose index ("moov") is zeroed or cut off has no track to
#   read: info and play fail with "Stream syntax error" instead of describing an empty
#   file.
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
    ! grep -q event=opened play_out.txt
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
PlayWav)
    "$tool" play "$mp4/fixture.m4a" --wav play.wav > play_wav_out.txt
    head -c 4 play.wav | grep -q RIFF
    test "$(stat -c %s play.wav)" -gt 147000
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
*)
    echo "unknown check $check"; exit 2
    ;;
esac
