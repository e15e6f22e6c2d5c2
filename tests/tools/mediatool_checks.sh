#!/bin/sh
# mediatool's command-line checks, one per CTest test.
#   mediatool_checks.sh CHECK MEDIATOOL SOURCE_DIR WORK_DIR
# PlayMissingFile: the stopped callback carries "File not found" (0x80000010), no
#   opened event, and the tool fails with the engine's text.
# InfoUnsupportedFile: a file of no known container fails with "Unsupported file".
# InfoSizesAndTags: a video track's width and height are the size of its pictures
#   (640x360 H.264 in TS, 1920x1080 H.264 in MP4, a 1023x767 JPEG), the coded size
#   (whole macroblocks or MCUs) its own fields; the tags of ID3v2.3, ID3v2.4 and ASF
#   files are those ffprobe lists.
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
# DecodeToPipe: decode-video into a FIFO hands each picture over as it is decoded: when
#   the reader has the first of the 15 pictures (each larger than a pipe holds), the
#   tool has not yet decoded the last (it waits on the pipe); the pipe gets the bytes a
#   file gets. play --wav into a FIFO streams a WAV of unknown length with the sound.
# PlayWavWithoutSound: play --wav of a recording whose audio decoder cannot start
#   (a damaged AudioSpecificConfig) fails with a message and the decoder's error, and an
#   existing WAV file stays as it was; play --y4m of it writes the pictures, names the
#   sound track and its error on stderr, and succeeds (something played).
# PlaySoundDevice: play with sound to the default device prints no "ALSA lib" lines
#   (without a sound card the ALSA library would print its errors at every open); where
#   no device opens, one line says that sound goes to the virtual device.
# PlayHttp: a camera recording served by Python's http.server plays from http:// and
#   httpm:// with the pictures (--y4m, a picture presented again while the player waits
#   for the download counted once) and the sound (--wav without its silence, whose
#   length and place depend on timing) of the local file; no temporary download file is left; a missing file gives "File not
#   found"; with the debug log on, the traffic goes to http_log.txt in the temporary
#   folder (never into the current one).
# PlayRtspSilent: an RTSP server that answers every request but never sends media: the
#   engine reports "No data" (0x80000049) once its 30-s buffering budget is spent, and
#   play ends with that status then, long before its --timeout.
# PlayHttpTrickle: a recording that downloads more slowly than it plays waits at the
#   download front and plays on: every picture of the local file, in order (a picture
#   held while waiting is presented again), and the play ends normally.
# PlayRawAac: an ADTS and an ADIF file, read by the raw audio reader, play on the virtual
#   sound device sample for sample as decode-audio decodes them (after the device's own
#   start-up silence, and followed by nothing but silence; the silence it played where it
#   ran dry, which play names, taken out, here and in the other sample-for-sample checks).
#   ADTS files whose first frame is damaged (its data, its length 0, its layer) decode as
#   the file without that frame does; one with a header of length 0 in the middle is
#   described, decoded and played as the file without that frame (play's position goes
#   on to the end).
# PlayRawAacUntyped: the first 2 s of the 96 kHz ADTS stream whose frames hold stray AC-3
#   and MPEG audio headers, and of the 16 kHz ADTS stream with channel configuration 0
#   and a PCE, copied without an extension: info describes AAC at the stream's rate and
#   channels lasting its frames' time, and play gives the decoded sound sample for
#   sample, to its end and no further.
# PlayHeAacV2: HE-AAC v2 (SBR with parametric stereo) decodes as codec 253 in stereo at
#   the SBR rate (ADTS and MP4, 44.1 and 48 kHz), and a camera recording whose sound is
#   HE-AAC v2 plays its stereo sound on the virtual sound device sample for sample as
#   decode-audio decodes it.
# PlayAsf: an ASF file of H.264 and AAC plays to its end with picture and sound: the
#   pictures shown are FFmpeg's (each once), and the WAV holds about 1.5 s of sound; ASF
#   files of MPEG-4 Part 2 ("MP4S", "FMP4", and "M4S2" as FFmpeg writes it) and AAC play
#   their 15 pictures and sound.
# PlayJpeg: motion JPEG in AVI and in MP4 plays all of FFmpeg's 10 pictures at 96x64 (4:2:0,
#   and FFmpeg's 4:4:4 in tests/data/avi, which it signals as 1x2 sampling throughout,
#   whose PCM sound does not play: play --y4m names that track on stderr);
#   a JPEG still plays as one picture of its own size (227x149) held for its 1,000 ms,
#   and decode-video
#   writes that picture.
# PlayVideoPorts: --video-port chooses the port that --y4m records: the DirectDraw port
#   presents the OEM port's pictures (the same Y4M), the GDI port all of them at the
#   display size (576 x 480 in the 640 x 480 window), each picture counted once; an unknown
#   port is a usage error.
#   A greyscale JPEG plays through every port with neutral chroma (all 128), and the OEM
#   port's snapshot of it is written (whether asked for before or after the still's one
#   render).
# PlayTrackFailures: play names on stderr each track that did not play, with the engine's
#   text and code, and exits 0 when something played: a High-profile H.264 MP4 plays its
#   sound without its video, an AVI of MPEG-4 video and MP3 sound plays every picture
#   decode-video decodes without its sound. A source that fails exits 1; a directory
#   given as the input is said to be one (play, info, decode-audio). --help prints the
#   usage to stdout and exits 0, anywhere on the line; a wrong argument exits 2 with the
#   usage on stderr.
# PlayDataTrack: a camera recording plays to its end with its data track decoded as
#   timed text: no "Unsupported text codec" (0x80000032) or other error.
# OutputSafety: an output that is the input (the same path, another path to it, a hard
#   link) is refused before anything is written, for play's --y4m, --wav and --snapshot
#   and for decode-video and decode-audio: the recording stays as it was. A play that
#   fails (a missing input) leaves existing --y4m and --wav files as they were, and no
#   temporary file beside them.
# FullDisk: outputs that cannot be written whole fail the tool with the system's reason
#   ("No space left on device") and leave no partial file: --y4m, --wav and decode-video
#   into /dev/full, and --y4m and --wav onto a small tmpfs (skipped where none can be
#   mounted). A --snapshot that was not written (its folder missing, or the play ended
#   before its time) fails the play.
# HighProfile: H.264 High profile (x264's default, made here with FFmpeg's libx264) in MP4
#   and TS: info lists the track's profile and that it does not play, play names the
#   profile ("H.264 High profile: only Baseline is decoded") and exits 1 when --y4m got
#   no picture (writing none), and 0 with the sound of --wav; decode-video names the file
#   and the profile. A Baseline stream is listed as such and plays.
# UnplayedTracks: a program stream of H.264 High profile and AAC as GStreamer's mpegpsmux
#   writes it lists the video track with its profile and plays its sound, naming the
#   profile; a Baseline one plays every picture as FFmpeg decodes it (and as many as
#   ffprobe lists), one of H.264 alone too, and --start lands on the IDR picture at or
#   after the time; an MPEG-4 Part 2 program stream whose first video packet begins with
#   a group of VOPs (mpegpsmux, the object headers only at the second key picture) plays
#   every picture, as FFmpeg decodes them (within its IDCT's rounding); AAC in LATM in a
#   transport stream is listed, and play names its sound track as not played. Skipped
#   without gst-launch-1.0 and its mpegpsmux, x264enc and avenc_aac.
# Messages: a file that cannot be read for lack of permission says "Permission denied"
#   (run as nobody; skipped where that cannot be done), a file whose name is not UTF-8
#   opens, an empty file and /dev/zero say so instead of "File read failed", an https://
#   URL says it is not supported, and a usage error names the argument that is wrong.
set -eu
check=$1
tool=$2
src=$3
work=$4
mkdir -p "$work"
cd "$work"
mp4="$src/tests/data/mp4"

# Says what went wrong and fails the check (a bare failing test would print nothing).
fail() {
    echo "$check: $*"
    exit 1
}

# Starts a server command in the background (its output in server.txt, stopped when the
# check ends) and sets $port to the port it prints (sed pattern with the number as \1).
# A loaded machine may take many seconds to start Python: up to 60 s are given.
start_server() {
    pattern=$1
    shift
    # The file exists before the server starts: the background command may not have
    # opened it yet when it is first read.
    : > server.txt
    "$@" > server.txt 2>&1 &
    server=$!
    trap 'kill $server 2>/dev/null || true' EXIT
    port=""
    tries=0
    while [ -z "$port" ]; do
        port=$(sed -n "s/$pattern/\1/p" server.txt)
        [ -n "$port" ] && break
        kill -0 "$server" 2>/dev/null || fail "the server ended: $(cat server.txt)"
        tries=$((tries + 1))
        [ "$tries" -le 600 ] || fail "the server gave no port within 60 s: $(cat server.txt)"
        sleep 0.1
    done
}

# Writes played_sound.py into the work folder, for the checks that compare the sound a
# play wrote to a WAV file with what decode-audio decoded.
write_played_sound_helper() {
    cat > played_sound.py <<'PY'
import struct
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
def without_gaps(played, out_path, channels):
    """The played samples without the silence the device played where it ran dry (the
    process was not scheduled in time), which play's output names (sound_gap lines)."""
    kept, at = [], 0
    for line in open(out_path):
        if line.startswith('sound_gap '):
            frame, frames = (int(v.split('=')[1]) for v in line.split()[1:3])
            kept.extend(played[at * channels:frame * channels])
            at = frame + frames
    return tuple(kept) + tuple(played[at * channels:])
def decoded_and_played(pcm_path, wav_path, out_path):
    """The decoded samples, the played ones (the device's gaps taken out, as play's output
    out_path names them) and the WAV file's format (format, channels, rate)."""
    fmt, data = wav(open(wav_path, 'rb').read())
    return samples(open(pcm_path, 'rb').read()), without_gaps(samples(data), out_path, fmt[1]), fmt
def aligned(decoded, played):
    """The played samples from where the decoded sound starts (after the device's start-up silence)."""
    start = first_sound(played) - first_sound(decoded)
    assert start >= 0, 'sound played before the decoded sound starts'
    return played[start:]
PY
}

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
InfoSizesAndTags)
    data="$src/tests/data"
    for f in mediatool/size_640x360.ts mp4/rec_1080p.mp4 mediatool/size_1023x767.jpg rawaudio/tags_v23.mp3 \
             rawaudio/tags_v24.mp3 asf/tags.asf; do
        "$tool" info "$data/$f" > "info_$(basename "$f").json"
    done
    python3 - "$data" <<'PY'
import json, re, sys
data = sys.argv[1]
def info(name):
    return json.load(open("info_%s.json" % name))
for name, shown, coded in (("size_640x360.ts", (640, 360), (640, 368)), ("rec_1080p.mp4", (1920, 1080), (1920, 1088)),
                           ("size_1023x767.jpg", (1023, 767), (1024, 768))):
    v = info(name)["video"][0]
    assert (v["width"], v["height"]) == shown, (name, v)
    assert (v["coded_width"], v["coded_height"]) == coded, (name, v)
# ffprobe's tags: lines TAG:key=value (ASF) or format.tags.key="value" (MP3).
fields = {"title": "title", "artist": "artist", "album": "album", "genre": "genre", "comment": "comment",
          "composer": "composer", "track": "track", "disc": "part_of_set", "date": "year"}
for name, folder in (("tags_v23.mp3", "rawaudio"), ("tags_v24.mp3", "rawaudio"), ("tags.asf", "asf")):
    tags = info(name)["tags"]
    expected = {}
    for line in open("%s/%s/%s.tags.txt" % (data, folder, name), encoding="utf-8"):
        m = re.match(r'(?:TAG:|format\.tags\.)(\w+)="?(.*?)"?$', line.strip())
        if m and m.group(1) in fields:
            expected[fields[m.group(1)]] = m.group(2)
    if name == "tags_v24.mp3":
        del expected["comment"]  # FFmpeg wrote it as a user text (TXXX), not a comment frame
    assert len(expected) >= 4, (name, expected)
    for key, value in expected.items():
        assert tags.get(key) == value, (name, key, tags.get(key), value)
    if name.endswith(".mp3"):
        assert tags["picture"] == {"mime": "image/png", "size": 96}, tags
PY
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
    # The same pictures in the same order (a picture presented again while a loaded
    # machine kept the player waiting counts once).
    python3 - oem.y4m ddraw.y4m gdi.y4m <<'PY' || fail "the ports presented other pictures"
import sys
def pictures(name):
    header, rest = open(name, "rb").read().split(b"\n", 1)
    shown = rest.split(b"FRAME\n")[1:]
    return header, [p for i, p in enumerate(shown) if i == 0 or p != shown[i - 1]]
(oem_header, oem), (ddraw_header, ddraw), (gdi_header, gdi) = (pictures(n) for n in sys.argv[1:4])
assert oem_header == ddraw_header and oem == ddraw, (len(oem), len(ddraw))
assert gdi_header.startswith(b"YUV4MPEG2 W576 H480 "), gdi_header
assert len(gdi) == len(oem), (len(gdi), len(oem))
PY
    if "$tool" play "$mp4/rec_basic.mp4" --video-port dx 2> usage.txt; then
        echo "an unknown port was taken"; exit 1
    fi
    grep -q 'video-port' usage.txt
    for port in oem ddraw gdi; do
        # The still is rendered once, maybe before the snapshot is asked for on a loaded
        # machine: the play pauses at the end, where a picture is drawn again for a
        # snapshot that waits.
        # The snapshot is the OEM port's: asked through another port it is not written,
        # which fails the play.
        snapshot=""
        [ $port = oem ] && snapshot="--snapshot 0:grey_$port.jpg"
        # shellcheck disable=SC2086
        "$tool" play "$src/tests/data/jpeg/grey.jpg" --video-port $port --y4m grey_$port.y4m \
            $snapshot --pause-at-end --timeout 60 > grey_$port.txt 2>/dev/null ||
            fail "the still did not play through the $port port"
        if grep -q 'err=0x8' grey_$port.txt; then fail "$(tail -2 grey_$port.txt)"; fi
        python3 - grey_$port.y4m <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
header, rest = data.split(b"\n", 1)
w, h = (int(f[1:]) for f in header.split()[1:3])
picture = rest.split(b"FRAME\n")[1]
chroma = picture[w * h:w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)]
assert chroma and set(chroma) == {128}, sys.argv[1]
PY
    done
    grep -q 'snapshot=grey_oem.jpg ok' grey_oem.txt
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
    for tag in MP4S FMP4 M4S2; do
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
DecodeToPipe)
    rec="$mp4/rec_360p15.mp4"
    "$tool" decode-video "$rec" file.yuv > file_lines.txt
    test "$(wc -l < file_lines.txt)" -eq 15
    rm -f pipe.yuv pipe.wav
    mkfifo pipe.yuv pipe.wav
    python3 - "$tool" "$rec" pipe.yuv file.yuv <<'PY'
import fcntl, os, subprocess, sys
tool, rec, fifo, reference = sys.argv[1:]
picture = 640 * 360 * 3 // 2
# An empty temporary folder of its own: nothing of the output is to go there.
temp = os.path.abspath("tmp")
os.makedirs(temp, exist_ok=True)
for name in os.listdir(temp):
    os.remove(os.path.join(temp, name))
proc = subprocess.Popen([tool, "decode-video", rec, fifo], stdout=subprocess.PIPE, env=dict(os.environ, TMPDIR=temp))
with open(fifo, "rb") as pipe:
    first = pipe.read(picture)
    assert not os.listdir(temp), os.listdir(temp)
    # The tool prints a picture's line once the picture is in the pipe; the pipe holds
    # less than one more picture, so at most the second picture's line can be out.
    fcntl.fcntl(proc.stdout, fcntl.F_SETFL, os.O_NONBLOCK)
    lines = (proc.stdout.read() or b"").decode().splitlines()
    assert proc.poll() is None, "decoding ended before the first picture was read"
    assert len(lines) <= 2 and not any(l.startswith("14 ") for l in lines), lines
    rest = pipe.read()
assert proc.wait(timeout=60) == 0
assert first + rest == open(reference, "rb").read(), "the pipe got other bytes than the file"
PY
    test -p pipe.yuv
    test "$(ls pipe.yuv.* 2> /dev/null | wc -l)" -eq 0
    cat pipe.wav > from_pipe.wav &
    reader=$!
    "$tool" play "$mp4/rec_sound_2s.mp4" --wav pipe.wav --timeout 30 > play_out.txt
    wait "$reader"
    test -p pipe.wav
    python3 - from_pipe.wav <<'PY'
import array, sys
wav = open(sys.argv[1], "rb").read()
assert wav[:4] == b"RIFF" and wav[36:40] == b"data", wav[:44]
# A stream of unknown length: the largest sizes.
assert wav[4:8] == b"\xff\xff\xff\xff" and wav[40:44] == b"\xff\xff\xff\xff", wav[:44]
pcm = array.array("h", wav[44:])
assert max(pcm) > 2000, "no sound"
PY
    ;;
PlaySoundDevice)
    "$tool" play "$mp4/rec_sound_2s.mp4" --seek 0@800 --timeout 60 > play_out.txt 2> play_err.txt ||
        fail "play failed: $(cat play_err.txt)"
    if grep -q '^ALSA lib' play_err.txt; then fail "ALSA's own lines: $(head -3 play_err.txt)"; fi
    test "$(grep -c 'sound goes to the virtual device' play_err.txt)" -le 1 || fail "$(cat play_err.txt)"
    ;;
PlayRtspSilent)
    start_server '^PORT \([0-9]*\)$' python3 -u "$src/tests/tools/rtsp_scenario_server.py" silent server_log.txt
    start=$(date +%s)
    if "$tool" play "rtsp://127.0.0.1:$port/cam" --timeout 300 > play_out.txt 2> play_err.txt; then
        echo "play without media succeeded"; exit 1
    fi
    took=$(($(date +%s) - start))
    grep -q '(0x80000049)' play_err.txt
    if grep -q 'did not end' play_err.txt; then cat play_err.txt; exit 1; fi
    # The budget is 30 s; the tool ends on the status, not at its 300-s timeout.
    test "$took" -lt 120
    grep -q 'REQUEST PLAY' server_log.txt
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
    "$tool" play no_sound.mp4 --y4m out.y4m --timeout 10 > play_out.txt 2> err.txt ||
        fail "play --y4m of pictures without sound failed: $(cat err.txt)"
    test "$(grep -a -c '^FRAME' out.y4m)" -gt 0
    grep -q 'no_sound.mp4: the sound track did not play: Audio decoder init failed (0x80000033)' err.txt
    ;;
PlayHttp)
    rm -rf www tmp && mkdir -p www tmp
    cp "$mp4/rec_basic.mp4" www/rec.mp4
    start_server '.* port \([0-9]*\) .*' python3 -u -m http.server 0 --bind 127.0.0.1 --directory www
    TMPDIR="$work/tmp" "$tool" play www/rec.mp4 --y4m local.y4m --wav local.wav --timeout 120 > local.txt ||
        fail "the local play failed: $(tail -3 local.txt)"
    for scheme in http httpm; do
        TMPDIR="$work/tmp" "$tool" play "$scheme://127.0.0.1:$port/rec.mp4" --y4m "$scheme.y4m" --wav "$scheme.wav" \
            --timeout 120 > "$scheme.txt" 2> "$scheme.err" || fail "$scheme play failed: $(cat "$scheme.err")"
        grep -q 'event=opened' "$scheme.txt" || fail "$scheme: no opened event"
        # The same pictures in the same order and the same sound. A loaded machine may
        # make the player wait for the download: a picture held meanwhile is presented
        # again, and the sound device plays silence; neither counts.
        python3 - local.y4m "$scheme.y4m" local.wav "$scheme.wav" <<'PY' || fail "$scheme: not the local file's pictures and sound"
import array, sys
def pictures(name):
    shown = open(name, "rb").read().split(b"FRAME\n")[1:]
    return [p for i, p in enumerate(shown) if i == 0 or p != shown[i - 1]]
def sound(name):
    # The 16-bit samples that are not silent, in order (silence may come anywhere, of
    # any length, where the device found nothing to play).
    pcm = array.array("h", open(name, "rb").read()[44:])
    return [v for v in pcm if v != 0]
local, remote = pictures(sys.argv[1]), pictures(sys.argv[2])
assert local == remote, (len(local), len(remote))
a, b = sound(sys.argv[3]), sound(sys.argv[4])
assert len(a) > 10000 and a == b, (len(a), len(b))
PY
    done
    test -z "$(ls tmp)" || fail "files left in the temporary folder: $(ls tmp)"
    if TMPDIR="$work/tmp" "$tool" play "http://127.0.0.1:$port/missing.mp4" > missing.txt 2> missing_err.txt; then
        fail "play of a missing URL succeeded"
    fi
    grep -q 'File not found' missing_err.txt || fail "missing URL: $(cat missing_err.txt)"
    grep -q 'event=stopped state=12 .*err=0x80000010' missing.txt || fail "missing URL: $(tail -3 missing.txt)"
    test ! -e http_log.txt || fail "http_log.txt written into the current folder"
    RR_DEBUG_LOG="$work/debug.txt" TMPDIR="$work/tmp" "$tool" play "http://127.0.0.1:$port/rec.mp4" \
        --timeout 120 > /dev/null || fail "play with the debug log failed"
    grep -q '^C => S' tmp/http_log.txt || fail "no request in the HTTP log"
    grep -q '^\[GET /rec.mp4 HTTP/1.1' tmp/http_log.txt || fail "no GET in the HTTP log"
    grep -q '^S => C' tmp/http_log.txt || fail "no response in the HTTP log"
    test "$(ls tmp)" = http_log.txt || fail "the temporary folder holds $(ls tmp)"
    test ! -e http_log.txt || fail "http_log.txt written into the current folder"
    ;;
PlayHttpTrickle)
    rm -rf www && mkdir -p www
    cp "$mp4/rec_basic.mp4" www/
    start_server '^PORT \([0-9]*\)$' python3 -u "$src/tests/tools/http_test_server.py" www --lifetime 180
    "$tool" play www/rec_basic.mp4 --y4m local.y4m --wav /dev/null --timeout 120 > /dev/null ||
        fail "the local play failed"
    "$tool" play "http://127.0.0.1:$port/trickle/rec_basic.mp4" --y4m slow.y4m --wav /dev/null \
        --timeout 120 > slow.txt 2> slow.err || fail "the slow play failed: $(cat slow.err)"
    grep -q 'event=stopped state=12 ' slow.txt || fail "the slow play did not end: $(tail -3 slow.txt)"
    python3 - local.y4m slow.y4m <<'PY' || fail "the slow play's pictures are not the local file's"
import sys
def pictures(name):
    return open(name, 'rb').read().split(b'FRAME\n')[1:]
local, slow = pictures(sys.argv[1]), pictures(sys.argv[2])
shown = [p for i, p in enumerate(slow) if i == 0 or p != slow[i - 1]]
assert shown == local, (len(local), len(slow), len(shown))
PY
    ;;
PlayRawAac)
    write_played_sound_helper
    for f in fixture-adts-mpeg4-2.aac lc_adif_44s.aac; do
        "$tool" decode-audio "$src/tests/data/aac/$f" "$f.pcm" > /dev/null
        "$tool" play "$src/tests/data/aac/$f" --wav "$f.wav" --timeout 30 > play_out.txt
        grep -q 'event=stopped state=12 .*err=0x00000000' play_out.txt
        python3 - "$f.pcm" "$f.wav" <<'PY'
import sys
from played_sound import aligned, decoded_and_played
decoded, played, _ = decoded_and_played(sys.argv[1], sys.argv[2], 'play_out.txt')
played = aligned(decoded, played)
assert len(decoded) > 10000, 'too little decoded'
assert played[:len(decoded)] == decoded, 'played sound differs from the decoded sound'
assert not any(played[len(decoded):]), 'sound after the end'
PY
    done
    # Damaged copies, each with the copy that lacks the damaged frame: frame 0 of the
    # 9 frames of m8k_32.aac, frame 6 of the 126 of m16k_24_pce.aac (64 ms each).
    python3 - "$src/tests/data/aac" <<'PY'
import sys
def frames(data):
    at, out = 0, []
    while at + 7 <= len(data):
        out.append(at)
        at += (data[at + 3] & 3) << 11 | data[at + 4] << 3 | data[at + 5] >> 5
    return out + [len(data)]
def zero_length(d, at):
    d[at + 3] &= 0xFC; d[at + 4] = 0; d[at + 5] &= 0x1F
for name, k in (('m8k_32', 0), ('m16k_24_pce', 6)):
    data = open('%s/%s.aac' % (sys.argv[1], name), 'rb').read()
    f = frames(data)
    open('%s_without.aac' % name, 'wb').write(data[:f[k]] + data[f[k + 1]:])
    d = bytearray(data); zero_length(d, f[k])
    open('%s_zero.aac' % name, 'wb').write(d)
data = open(sys.argv[1] + '/m8k_32.aac', 'rb').read()
d = bytearray(data)
for i in range(7, frames(data)[1]):
    d[i] = (i * 37 + 11) & 0xFF
open('m8k_32_data.aac', 'wb').write(d)
d = bytearray(data); d[1] |= 0x06
open('m8k_32_layer.aac', 'wb').write(d)
PY
    for f in m8k_32_data m8k_32_zero m8k_32_layer m16k_24_pce_zero; do
        base=${f%_*}
        "$tool" decode-audio "${base}_without.aac" without.pcm > /dev/null
        "$tool" decode-audio "$f.aac" "$f.pcm" > /dev/null || fail "decode-audio of $f.aac failed"
        cmp "$f.pcm" without.pcm || fail "$f.aac does not decode as the file without the damaged frame"
    done
    "$tool" info m16k_24_pce_zero.aac | grep -q '"duration_ms":8000,' || fail "m16k_24_pce_zero.aac: not 125 frames"
    "$tool" play m16k_24_pce_zero.aac --wav zero.wav --timeout 30 > play_out.txt
    grep -q 'event=stopped state=12 .*err=0x00000000' play_out.txt
    grep -q 'event=state state=12 pos=8000 ' play_out.txt || fail "play did not reach 8,000 ms: $(tail -3 play_out.txt)"
    ;;
PlayRawAacUntyped)
    write_played_sound_helper
    for spec in s96k_48_stray:96000:2:188 m16k_24_pce:16000:1:32; do
        name=${spec%%:*}
        rest=${spec#*:}
        rate=${rest%%:*}
        rest=${rest#*:}
        channels=${rest%%:*}
        frames=${rest#*:}
        python3 - "$src/tests/data/aac/$name.aac" "$name.aac" "$frames" <<'PY'
import sys
data, at = open(sys.argv[1], 'rb').read(), 0
for _ in range(int(sys.argv[3])):  # whole ADTS frames by their aac_frame_length
    at += (data[at + 3] & 3) << 11 | data[at + 4] << 3 | data[at + 5] >> 5
open(sys.argv[2], 'wb').write(data[:at])
PY
        cp "$name.aac" "$name"
        "$tool" info "$name" > info.txt
        duration=$((frames * 1024 * 1000 / rate))
        grep -q "\"container_type\":21,\"duration_ms\":$duration,\"audio\":\[{\"codec\":255,\"rate\":$rate,\"channels\":$channels," info.txt
        "$tool" decode-audio "$name.aac" "$name.pcm" > /dev/null
        "$tool" play "$name" --wav "$name.wav" --timeout 30 > play_out.txt
        grep -q 'event=stopped state=12 .*err=0x00000000' play_out.txt
        python3 - "$name.pcm" "$name.wav" "$((frames * 1024 * channels))" <<'PY'
import sys
from played_sound import aligned, decoded_and_played
decoded, played, _ = decoded_and_played(sys.argv[1], sys.argv[2], 'play_out.txt')
played = aligned(decoded, played)
assert len(decoded) == int(sys.argv[3]), 'decoded %d samples' % len(decoded)
assert played[:len(decoded)] == decoded, 'played sound differs from the decoded sound'
assert not any(played[len(decoded):]), 'sound after the end'
PY
    done
    ;;
PlayHeAacV2)
    write_played_sound_helper
    "$tool" decode-audio "$src/tests/data/aac/he2_44s.aac" he2_44s.pcm | grep -q '^rate 44100 channels 2 .* codec 253$'
    "$tool" decode-audio "$mp4/he2_44s.m4a" he2_44s_m4a.pcm | grep -q '^rate 44100 channels 2 .* codec 253$'
    "$tool" decode-audio "$mp4/he2_48s.m4a" he2_48s.pcm | grep -q '^rate 48000 channels 2 .* codec 253$'
    "$tool" decode-audio "$mp4/rec_he2.mp4" rec.pcm | grep -q '^rate 44100 channels 2 .* codec 253$'
    "$tool" play "$mp4/rec_he2.mp4" --wav rec.wav --timeout 30 > play_out.txt
    grep -q 'event=stopped state=12 .*err=0x00000000' play_out.txt
    python3 - rec.pcm rec.wav <<'PY'
import sys
from played_sound import aligned, decoded_and_played
decoded, played, fmt = decoded_and_played(sys.argv[1], sys.argv[2], 'play_out.txt')
assert fmt[1:] == (2, 44100), 'played as %s' % (fmt,)
played = aligned(decoded, played)
assert len(decoded) > 100000, 'too little decoded'
assert played[:len(decoded)] == decoded, 'played sound differs from the decoded sound'
assert sum(decoded[i] != decoded[i + 1] for i in range(0, len(decoded), 2)) > len(decoded) // 4, 'not stereo'
PY
    ;;
PlayTrackFailures)
    high="$src/tests/data/viewer/rec_high.mp4"
    "$tool" play "$high" --wav high.wav > high_out.txt 2> high_err.txt || fail "play failed: $(cat high_err.txt)"
    grep -q "rec_high.mp4: the video track did not play: H.264 High profile: only Baseline is decoded (0x80000034)" \
        high_err.txt ||
        fail "the video track is not named: $(cat high_err.txt)"
    if grep -q 'sound track' high_err.txt; then fail "$(cat high_err.txt)"; fi
    python3 -c 'import sys, array; pcm = array.array("h", open(sys.argv[1], "rb").read()[44:]); assert max(pcm) > 2000' \
        high.wav || fail "no sound played"
    avi="$src/tests/data/avi/mpeg4_mp3_DIVX.avi"
    "$tool" play "$avi" --y4m avi.y4m > avi_out.txt 2> avi_err.txt || fail "play failed: $(cat avi_err.txt)"
    grep -q "mpeg4_mp3_DIVX.avi: the sound track did not play: Unsupported audio codec (0x80000030)" avi_err.txt ||
        fail "the sound track is not named: $(cat avi_err.txt)"
    if grep -q 'video track' avi_err.txt; then fail "$(cat avi_err.txt)"; fi
    "$tool" decode-video "$avi" avi.yuv > /dev/null
    python3 - avi.y4m avi.yuv <<'PY' || fail "not every picture played"
import sys
pictures = open(sys.argv[1], "rb").read().split(b"FRAME\n")[1:]
assert len(pictures) > 1 and b"".join(pictures) == open(sys.argv[2], "rb").read(), len(pictures)
PY
    # Runs mediatool with the words of $2 (output in out.txt and err.txt) and expects the
    # exit status $1.
    run_expecting() {
        code=0
        # shellcheck disable=SC2086
        "$tool" $2 > out.txt 2> err.txt || code=$?
        test "$code" -eq "$1" || fail "'$2' exited $code: $(cat err.txt)"
    }
    mkdir -p folder.mp4
    for line in "play folder.mp4" "info folder.mp4" "decode-audio folder.mp4 out.pcm"; do
        run_expecting 1 "$line"
        grep -q '^mediatool: folder.mp4: is a directory' err.txt || fail "$line: $(cat err.txt)"
    done
    for line in "--help" "play --help" "info x.mp4 -h"; do
        run_expecting 0 "$line"
        grep -q '^usage: mediatool play FILE' out.txt || fail "$line: no usage on stdout"
        grep -q 'mediatool samples FILE' out.txt || fail "$line: the usage lacks samples"
        test ! -s err.txt || fail "$line wrote to stderr: $(cat err.txt)"
    done
    for line in "" "frobnicate x" "play x.mp4 --speed fast"; do
        run_expecting 2 "$line"
        grep -q 'usage: mediatool' err.txt || fail "'$line': no usage on stderr"
    done
    ;;
OutputSafety)
    rec="$mp4/rec_sound_2s.mp4"
    cp "$rec" s1.mp4
    ln -f s1.mp4 link.mp4
    sum=$(md5sum < s1.mp4)
    for line in "play s1.mp4 --y4m s1.mp4" "play s1.mp4 --wav ./s1.mp4" "play s1.mp4 --snapshot 0:link.mp4" \
                "play s1.mp4 --wav link.mp4" "decode-video s1.mp4 link.mp4" "decode-audio s1.mp4 s1.mp4"; do
        code=0
        # shellcheck disable=SC2086
        "$tool" $line > out.txt 2> err.txt || code=$?
        test "$code" -eq 1 || fail "'$line' exited $code"
        grep -q 'the output is the input file' err.txt || fail "'$line': $(cat err.txt)"
        test "$(md5sum < s1.mp4)" = "$sum" || fail "'$line' changed the recording"
        if grep -q event= out.txt; then fail "'$line' played"; fi
    done
    echo notes > notes.txt
    echo sound > notes.wav
    if "$tool" play missing.mp4 --y4m notes.txt --wav notes.wav > /dev/null 2>&1; then fail "a missing input played"; fi
    test "$(cat notes.txt)" = notes || fail "--y4m emptied an existing file"
    test "$(cat notes.wav)" = sound || fail "--wav emptied an existing file"
    test "$(ls notes.txt.* notes.wav.* 2> /dev/null | wc -l)" -eq 0 || fail "temporary files left"
    # A play that succeeds replaces them.
    "$tool" play "$rec" --y4m notes.txt --wav notes.wav --timeout 30 > /dev/null 2>&1 || fail "the play failed"
    head -c 9 notes.txt | grep -q YUV4MPEG2 || fail "--y4m was not written"
    head -c 4 notes.wav | grep -q RIFF || fail "--wav was not written"
    test "$(ls notes.txt.* notes.wav.* 2> /dev/null | wc -l)" -eq 0 || fail "temporary files left"
    ;;
FullDisk)
    rec="$mp4/rec_sound_2s.mp4"
    # Runs a line that must fail for want of room (output in out.txt, err.txt).
    expect_full() {
        code=0
        # shellcheck disable=SC2086
        "$tool" $1 > out.txt 2> err.txt || code=$?
        test "$code" -eq 1 || fail "'$1' exited $code: $(cat err.txt)"
        grep -q 'cannot be written: No space left on device' err.txt || fail "'$1': $(cat err.txt)"
    }
    expect_full "play $rec --y4m /dev/full --timeout 30"
    expect_full "play $rec --wav /dev/full --timeout 30"
    expect_full "decode-video $rec /dev/full"
    expect_full "decode-audio $rec /dev/full"
    mkdir -p small
    if mount -t tmpfs -o size=256k tmpfs small 2> /dev/null; then
        trap 'umount "$work/small" 2> /dev/null || true' EXIT
        # 2 s of 640x360 pictures (over 10 MB) and of sound (over 300 KB) do not fit.
        expect_full "play $mp4/rec_360p15.mp4 --y4m small/o.y4m --timeout 30"
        expect_full "decode-video $mp4/rec_360p15.mp4 small/o.yuv"
        # The sound (about 64 KB) onto the room a filler leaves.
        head -c 240000 /dev/zero > small/filler
        expect_full "play $rec --wav small/o.wav --timeout 30"
        rm small/filler
        test -z "$(ls small)" || fail "partial files left: $(ls small)"
        umount small
        trap - EXIT
    else
        echo "FullDisk: no tmpfs could be mounted here; only /dev/full was checked"
    fi
    for snapshot in /nonexistent/s.jpg:"No such file or directory" late.jpg:"playback ended before 900000 ms"; do
        file=${snapshot%%:*}
        at=500
        [ "$file" = late.jpg ] && at=900000
        code=0
        "$tool" play "$mp4/rec_basic.mp4" --snapshot "$at:$file" --timeout 30 > out.txt 2> err.txt || code=$?
        test "$code" -eq 1 || fail "an unwritten snapshot $file exited $code"
        grep -q "$file: .*${snapshot#*:}" err.txt || fail "snapshot $file: $(cat err.txt)"
    done
    ;;
HighProfile)
    command -v ffmpeg > /dev/null || { echo "HighProfile: ffmpeg missing, skipped"; exit 0; }
    ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
        -t 1 -c:v libx264 -profile:v high -pix_fmt yuv420p -c:a aac -ac 1 high.mp4 ||
        { echo "HighProfile: FFmpeg has no libx264, skipped"; exit 0; }
    ffmpeg -loglevel error -y -i high.mp4 -c copy high.ts
    ffmpeg -loglevel error -y -i high.mp4 -c:v libx264 -profile:v baseline -c:a copy base.mp4
    for f in high.mp4 high.ts; do
        rm -f o.y4m
        "$tool" info $f > info.txt
        grep -q '"profile":"High","plays":false,"why":"H.264 High profile: only Baseline is decoded"' info.txt ||
            fail "info $f: $(cat info.txt)"
        code=0
        "$tool" play $f --y4m o.y4m --timeout 30 > out.txt 2> err.txt || code=$?
        test "$code" -eq 1 || fail "play $f --y4m exited $code"
        grep -q "$f: the video track did not play: H.264 High profile: only Baseline is decoded (0x80000034)" err.txt ||
            fail "play $f: $(cat err.txt)"
        grep -q "o.y4m: no picture was shown" err.txt || fail "play $f: $(cat err.txt)"
        test ! -e o.y4m || fail "play $f wrote an empty o.y4m"
        "$tool" play $f --wav o.wav --timeout 30 > out.txt 2> err.txt || fail "play $f --wav: $(cat err.txt)"
        code=0
        "$tool" decode-video $f o.yuv > out.txt 2> err.txt || code=$?
        test "$code" -eq 1 || fail "decode-video $f exited $code"
        grep -q "^mediatool: $f: H.264 High profile: only Baseline is decoded (0x80000034)" err.txt ||
            fail "decode-video $f: $(cat err.txt)"
    done
    "$tool" info base.mp4 | grep -q '"fourcc":"AVC1","profile":"Baseline","width"' || fail "base.mp4 not Baseline"
    "$tool" play base.mp4 --y4m o.y4m --timeout 30 > out.txt 2> err.txt || fail "play base.mp4: $(cat err.txt)"
    test "$(grep -c FRAME o.y4m)" -eq 25 || fail "base.mp4 showed $(grep -c FRAME o.y4m) pictures"
    ;;
UnplayedTracks)
    if ! command -v gst-launch-1.0 > /dev/null || ! gst-inspect-1.0 mpegpsmux > /dev/null 2>&1 ||
       ! gst-inspect-1.0 x264enc > /dev/null 2>&1 || ! gst-inspect-1.0 avenc_aac > /dev/null 2>&1 ||
       ! gst-inspect-1.0 avenc_mpeg4 > /dev/null 2>&1; then
        echo "UnplayedTracks: GStreamer with mpegpsmux, x264enc, avenc_aac and avenc_mpeg4 missing, skipped"
        exit 0
    fi
    raw="videotestsrc num-buffers=50 ! video/x-raw,format=I420,width=160,height=120,framerate=25/1"
    # shellcheck disable=SC2086
    gst-launch-1.0 -q $raw ! x264enc ! h264parse ! mpegpsmux name=m ! filesink location=h264_aac.mpg \
        audiotestsrc num-buffers=50 ! avenc_aac ! aacparse ! m.
    "$tool" info h264_aac.mpg > info.txt || fail "info h264_aac.mpg failed"
    grep -q '"audio":\[{"codec":255,' info.txt || fail "no sound listed: $(cat info.txt)"
    grep -q '"video":\[{"fourcc":"H264","profile":"High","plays":false,' info.txt ||
        fail "the video track is not listed with its profile: $(cat info.txt)"
    "$tool" play h264_aac.mpg --wav ps.wav --timeout 30 > out.txt 2> err.txt || fail "play h264_aac.mpg: $(cat err.txt)"
    python3 -c 'import sys, array; pcm = array.array("h", open(sys.argv[1], "rb").read()[44:]); assert max(pcm) > 2000' \
        ps.wav || fail "no sound played"
    grep -q 'h264_aac.mpg: the video track did not play: H.264 High profile: only Baseline is decoded' err.txt ||
        fail "the video track's profile is not named: $(cat err.txt)"
    # Baseline, with sound and alone, an IDR picture every 0.8 s.
    # shellcheck disable=SC2086
    gst-launch-1.0 -q $raw ! x264enc key-int-max=20 ! video/x-h264,profile=baseline ! h264parse ! mpegpsmux name=m ! \
        filesink location=base_aac.mpg audiotestsrc num-buffers=50 ! avenc_aac ! aacparse ! m.
    # shellcheck disable=SC2086
    gst-launch-1.0 -q $raw ! x264enc key-int-max=20 ! video/x-h264,profile=baseline ! h264parse ! mpegpsmux ! \
        filesink location=base.mpg
    ffmpeg -loglevel error -y -f mpeg -i base.mpg -f rawvideo -pix_fmt yuv420p base.yuv
    listed=$(ffprobe -v error -f mpeg -select_streams v -show_packets base.mpg | grep -c '^\[PACKET\]')
    test "$listed" -eq 50 || fail "ffprobe lists $listed pictures of base.mpg"
    for f in base_aac.mpg base.mpg; do
        "$tool" play $f --y4m $f.y4m --timeout 30 > out.txt 2> err.txt || fail "play $f: $(cat err.txt)"
    done
    "$tool" play base.mpg --start 1000 --y4m start.y4m --timeout 30 > out.txt 2> err.txt ||
        fail "play base.mpg --start 1000: $(cat err.txt)"
    python3 - base.yuv base_aac.mpg.y4m base.mpg.y4m start.y4m <<'PY' || fail "the Baseline pictures are not FFmpeg's"
import sys
size = 160 * 120 * 3 // 2
ffmpeg = open(sys.argv[1], "rb").read()
ffmpeg = [ffmpeg[i:i + size] for i in range(0, len(ffmpeg), size)]
def shown(name):
    data = open(name, "rb").read()
    assert data.startswith(b"YUV4MPEG2 W160 H120 "), (name, data[:40])
    return data.split(b"FRAME\n")[1:]
for name in sys.argv[2:4]:
    assert shown(name) == ffmpeg, (name, len(shown(name)), len(ffmpeg))
# The IDR picture at 1.6 s is the first at or after 1 s.
assert shown(sys.argv[4]) == ffmpeg[40:], len(shown(sys.argv[4]))
PY
    # MPEG-4 Part 2 with its headers out of band (FFmpeg's global header): GStreamer's
    # parser puts them into the stream only before the second key picture.
    ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v mpeg4 -flags +global_header \
        -g 25 gov.mp4
    gst-launch-1.0 -q filesrc location=gov.mp4 ! qtdemux ! mpeg4videoparse config-interval=1 ! mpegpsmux ! \
        filesink location=gov.mpg
    ffmpeg -loglevel error -y -i gov.mpg -f rawvideo -pix_fmt yuv420p ffmpeg.yuv
    "$tool" play gov.mpg --y4m gov.y4m --timeout 30 > out.txt 2> err.txt || fail "play gov.mpg: $(cat err.txt)"
    python3 - gov.y4m ffmpeg.yuv <<'PY' || fail "gov.mpg's pictures are not FFmpeg's"
import sys
data = open(sys.argv[1], "rb").read()
assert data.startswith(b"YUV4MPEG2 W160 H120 "), data[:40]
shown = data.split(b"FRAME\n")[1:]
ffmpeg = open(sys.argv[2], "rb").read()
size = 160 * 120 * 3 // 2
assert len(shown) == len(ffmpeg) // size == 50, (len(shown), len(ffmpeg) // size)
for i, picture in enumerate(shown):
    ref = ffmpeg[i * size:(i + 1) * size]
    assert max(abs(a - b) for a, b in zip(picture, ref)) <= 8, i
PY
    ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
        -t 1 -c:v mpeg4 -c:a aac -mpegts_flags +latm latm.ts
    "$tool" info latm.ts | grep -q '"audio":\[{"codec":5634,' || fail "the LATM track is not listed"
    "$tool" play latm.ts --y4m latm.y4m --timeout 30 > out.txt 2> err.txt || fail "play latm.ts: $(cat err.txt)"
    grep -q 'latm.ts: the sound track did not play: Unsupported audio codec (0x80000030)' err.txt ||
        fail "the LATM track is not named: $(cat err.txt)"
    ;;
Messages)
    rec="$mp4/rec_basic.mp4"
    # Runs mediatool with the words of $2 and expects exit status $1 and $3 in its stderr.
    expect_message() {
        code=0
        # shellcheck disable=SC2086
        "$tool" $2 > out.txt 2> err.txt || code=$?
        test "$code" -eq "$1" || fail "'$2' exited $code: $(cat err.txt)"
        grep -qF -- "$3" err.txt || fail "'$2': $(cat err.txt)"
    }
    : > empty.mp4
    expect_message 1 "info empty.mp4" "empty.mp4: the file is empty (0 bytes), not a recording"
    expect_message 1 "play empty.mp4 --timeout 30" "empty.mp4: the file is empty (0 bytes), not a recording"
    expect_message 1 "info /dev/zero" "/dev/zero: is a device, not a recording"
    expect_message 1 "play https://127.0.0.1:9/rec.mp4 --timeout 30" "https:// is not supported"
    expect_message 2 "frobnicate x" "unknown command 'frobnicate'"
    expect_message 2 "play x.mp4 --speed fast" "--speed fast: not a percentage"
    expect_message 2 "play x.mp4 --y4m" "--y4m needs a value"
    expect_message 2 "play x.mp4 y.mp4" "one argument too many: 'y.mp4'"
    expect_message 2 "decode-video x.mp4 --frames many o.yuv" "--frames many: not a number"
    expect_message 2 "samples x.mp4 --kind sound" "--kind sound: not audio, video or text"
    expect_message 2 "info" "FILE is missing"
    # A name that is not UTF-8 opens as its bytes.
    odd=$(printf 'rec_\377\376.mp4')
    cp "$rec" "$odd"
    "$tool" info "$odd" > out.txt 2> err.txt || fail "a non-UTF-8 name: $(cat err.txt)"
    "$tool" play "$odd" --timeout 30 > out.txt 2> err.txt || fail "a non-UTF-8 name: $(cat err.txt)"
    # Permission: root reads every file, so the check runs as nobody.
    cp "$rec" locked.mp4
    chmod 000 locked.mp4
    if [ "$(id -u)" -ne 0 ]; then
        expect_message 1 "info locked.mp4" "locked.mp4: Permission denied"
    elif command -v setpriv > /dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" --help > /dev/null 2>&1; then
        code=0
        setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" info "$work/locked.mp4" > out.txt 2> err.txt || code=$?
        test "$code" -eq 1 || fail "a locked file exited $code"
        grep -q 'locked.mp4: Permission denied' err.txt || fail "a locked file: $(cat err.txt)"
    else
        echo "Messages: the tool cannot run as another user here; the permission message was not checked"
    fi
    ;;
PlayJpeg)
    jpeg="$src/tests/data/jpeg"
    frames() { python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"FRAME\n"))' "$1"; }
    for clip in "$jpeg/mjpeg_420.avi" "$jpeg/mjpeg_420.mp4" "$src/tests/data/avi/mjpeg_pcm16.avi"; do
        "$tool" play "$clip" --y4m clip.y4m > play_out.txt 2> play_err.txt ||
            fail "play of $clip failed: $(cat play_err.txt)"
        case "$clip" in *pcm16.avi)
            # PCM sound is not decoded: the pictures are written, and the tool says the
            # sound track did not play.
            grep -q 'the sound track did not play: Unsupported audio codec (0x80000030)' play_err.txt ||
                fail "$(cat play_err.txt)" ;;
        esac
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
