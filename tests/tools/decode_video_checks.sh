#!/bin/sh
# mediatool decode-video against reference decodes, and the pictures mediatool play
# presents (its Y4M dump) against FFmpeg's, for camera recordings; a stream that changes
# its picture size fails with that status after its first pictures.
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

# libx264 streams whose coded pictures are larger than the shown ones (120x90 coded
# 128x96, 1920x1080 coded 1920x1088): decode-video writes the SPS's crop window.
for name in crop_120x90.264 size_1080p.264; do
    md5=$(grep " $name\$" "$src/tests/data/h264/x264/reference_md5.txt" | cut -d' ' -f1)
    "$tool" decode-video "$src/tests/data/h264/x264/$name" "$work/out.yuv" > /dev/null
    got=$(md5sum "$work/out.yuv" | cut -d' ' -f1)
    if [ "$got" != "$md5" ]; then
        echo "MISMATCH $name: $got != $md5"
        fail=1
    fi
done

# A stream that changes its picture size after 6 pictures of 64x48: decode-video writes
# those 6, then fails with "Picture size changed" instead of dropping the rest silently.
if "$tool" decode-video "$src/tests/data/h264/x264/size_change.264" "$work/change.yuv" > "$work/change.txt" \
       2> "$work/change_err.txt"; then
    echo "MISMATCH size_change.264: decode-video succeeded"
    fail=1
fi
if ! grep -q 'after 6 pictures: Picture size changed (0x80000059)' "$work/change_err.txt" ||
   [ "$(wc -l < "$work/change.txt")" -ne 6 ] || [ "$(stat -c %s "$work/change.yuv")" -ne $((6 * 64 * 48 * 3 / 2)) ]; then
    echo "MISMATCH size_change.264: $(cat "$work/change_err.txt")"
    fail=1
fi

# Camera recordings, among them ones whose pictures carry padding rows: the pictures
# the engine presents while playing (the Y4M frames) and the pictures decode-video
# writes are FFmpeg's pictures at the shown size, and the Y4M header carries that size
# and the track's frame rate.
check_recording() {
    rec=$1 name=$2 md5=$3 width=$4 height=$5 rate=$6 count=$7
    "$tool" decode-video "$rec" "$work/rec.yuv" > "$work/rec.txt"
    got=$(md5sum "$work/rec.yuv" | cut -d' ' -f1)
    if [ "$got" != "$md5" ]; then
        echo "MISMATCH decode-video $name: $got != $md5"
        fail=1
    fi
    "$tool" play "$rec" --y4m "$work/rec.y4m" > /dev/null
    if ! python3 - "$work/rec.y4m" "$md5" "$width" "$height" "$rate" "$count" <<'PY'
import hashlib
import sys
path, md5, width, height, rate, count = sys.argv[1:]
data = open(path, 'rb').read()
header_end = data.index(b'\n') + 1
header = data[:header_end].decode()
expected = 'YUV4MPEG2 W%s H%s F%s Ip A1:1 C420jpeg\n' % (width, height, rate)
ok = header == expected
if not ok:
    print('HEADER %r != %r' % (header, expected))
w, h = int(width), int(height)
size = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
frames = hashlib.md5()
n = 0
pos = header_end
while pos < len(data):
    nl = data.index(b'\n', pos)
    assert data[pos:pos + 5] == b'FRAME'
    pos = nl + 1
    frames.update(data[pos:pos + size])
    pos += size
    n += 1
if n != int(count) or frames.hexdigest() != md5:
    print('FRAMES %d %s != %s %s' % (n, frames.hexdigest(), count, md5))
    ok = False
sys.exit(0 if ok else 1)
PY
    then
        echo "MISMATCH play --y4m $name"
        fail=1
    fi
}
while read -r md5 name width height rate count; do
    case "$md5" in \#*|"") continue ;; esac
    check_recording "$src/tests/data/mp4/$name" "$name" "$md5" "$width" "$height" "$rate" "$count"
    # The camera's AVI recording of the same H.264 (tests/data/avi/rec_basic.avi, made by
    # cardgen.py avi from rec_basic.mp4) shows the same pictures.
    if [ "$name" = rec_basic.mp4 ]; then
        check_recording "$src/tests/data/avi/rec_basic.avi" rec_basic.avi "$md5" "$width" "$height" "$rate" "$count"
        # So does the CLF file tests/tools/make_clf.py wrote from it (tests/data/clf/).
        check_recording "$src/tests/data/clf/rec_basic.clf" rec_basic.clf "$md5" "$width" "$height" "$rate" "$count"
    fi
done < "$src/tests/data/mp4/display_size_reference.txt"

# H.264 without a configuration record, in AVI, ASF and MPEG-TS, at sizes that are not
# whole macroblocks (tests/data/h264/containers/): the decoder is sized from the SPS,
# not from the size the container states, and shows FFmpeg's pictures.
while read -r md5 name width height rate count; do
    case "$md5" in \#*|"") continue ;; esac
    check_recording "$src/tests/data/h264/containers/$name" "$name" "$md5" "$width" "$height" "$rate" "$count"
done < "$src/tests/data/h264/containers/reference.txt"

# An SPS that asks for 16384x16384 with 16 reference frames (tests/data/h264/crafted/):
# refused at once with the decoder-init status, raw and from an MP4's avcC record.
if "$tool" decode-video "$src/tests/data/h264/crafted/huge_sps.264" "$work/huge.yuv" > /dev/null \
       2> "$work/huge_err.txt" || ! grep -q 'Video decoder init failed (0x80000034)' "$work/huge_err.txt"; then
    echo "MISMATCH decode-video huge_sps.264: $(cat "$work/huge_err.txt")"
    fail=1
fi
if "$tool" play "$src/tests/data/h264/crafted/huge_sps.mp4" --timeout 20 > "$work/huge_play.txt" \
       2> "$work/huge_err.txt" || ! grep -q 'err=0x80000034' "$work/huge_play.txt"; then
    echo "MISMATCH play huge_sps.mp4: $(cat "$work/huge_err.txt")"
    fail=1
fi
exit $fail
