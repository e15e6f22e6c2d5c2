#!/bin/sh
# mediatool decode-video against reference decodes, and mediatool play's presented
# pictures against decode-video's, for one recording.
#   decode_video_checks.sh MEDIATOOL SOURCE_DIR WORK_DIR
set -eu
tool=$1
src=$2
work=$3
mkdir -p "$work"
fail=0

# Conformance streams: md5 of the whole output (cropped, in output order).
while read -r md5 name rest; do
    case "$md5" in \#*|"") continue ;; esac
    "$tool" decode-video "$src/tests/data/h264/conformance/$name" "$work/out.yuv" > /dev/null
    got=$(md5sum "$work/out.yuv" | cut -d' ' -f1)
    if [ "$got" != "$md5" ]; then
        echo "MISMATCH $name: $got != $md5"
        fail=1
    fi
done < "$src/tests/data/h264/conformance/reference_yuv.md5"

# A camera recording: the pictures the engine presents while playing are the pictures
# decode-video writes (Y4M frames without their headers).
rec="$src/tests/data/mp4/rec_basic.mp4"
"$tool" decode-video "$rec" "$work/rec.yuv" > "$work/rec.txt"
"$tool" play "$rec" --y4m "$work/rec.y4m" > /dev/null
python3 - "$work/rec.y4m" "$work/rec_frames.yuv" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
header_end = data.index(b'\n') + 1
out = bytearray()
pos = header_end
while pos < len(data):
    nl = data.index(b'\n', pos)
    assert data[pos:pos + 5] == b'FRAME'
    pos = nl + 1
    w, h = 176, 144
    size = w * h * 3 // 2
    out += data[pos:pos + size]
    pos += size
open(sys.argv[2], 'wb').write(out)
PY
if ! cmp -s "$work/rec.yuv" "$work/rec_frames.yuv"; then
    echo "MISMATCH: played pictures differ from decode-video"
    fail=1
fi
[ "$(wc -l < "$work/rec.txt")" -eq 75 ] || { echo "expected 75 pictures"; fail=1; }
exit $fail
