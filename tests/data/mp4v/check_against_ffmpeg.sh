#!/bin/sh
# Local check of the MPEG-4 Part 2 / H.263 decoder against FFmpeg on larger streams than
# the committed ones (not run by CI: it needs ffmpeg with libxvid). Encodes each stream,
# decodes it with FFmpeg (-idct int) and with `mediatool decode-video`, and prints the
# frame counts and the per-stream minimum and mean luma PSNR.
# Usage: sh check_against_ffmpeg.sh build/release/tools/mediatool [WORKDIR]
set -eu
tool=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=${2:-$(mktemp -d)}
mkdir -p "$work" && cd "$work"

psnr() {  # psnr REF OUT W H
    python3 - "$@" <<'PY'
import math, sys
ref, out, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
fs = w * h * 3 // 2
a, b = open(ref, "rb").read(), open(out, "rb").read()
vals, worst = [], 0
for i in range(min(len(a), len(b)) // fs):
    ya, yb = a[i * fs:i * fs + w * h], b[i * fs:i * fs + w * h]
    sse = 0
    for x, y in zip(ya, yb):
        sse += (x - y) * (x - y)
        worst = max(worst, abs(x - y))
    vals.append(99.0 if sse == 0 else 10 * math.log10(255 * 255 * w * h / sse))
print("frames %d/%d min %.2f dB mean %.2f dB max|diff| %d"
      % (len(b) // fs, len(a) // fs, min(vals), sum(vals) / len(vals), worst))
PY
}

check() {  # check NAME FILE W H
    ffmpeg -v error -y -idct int -i "$2" -f rawvideo -pix_fmt yuv420p "$1.ref.yuv"
    "$tool" decode-video "$2" "$1.out.yuv" > /dev/null
    printf '%-22s ' "$1"
    psnr "$1.ref.yuv" "$1.out.yuv" "$3" "$4"
}

src() { echo "-f lavfi -i testsrc2=size=$1:rate=25"; }
q="-frames:v 30 -g 12"
ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 m_default.mp4 && check default m_default.mp4 176 144
ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -flags +mv4 m_mv4.mp4 && check mv4 m_mv4.mp4 176 144
ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -flags +aic m_aic.mp4 && check aic m_aic.mp4 176 144
ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -mpeg_quant 1 \
    -intra_matrix 8,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,40,40,40,40,40,40,40,40,40,40,40,40,40,40,40,40 \
    -inter_matrix 16,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,24,24,24,24,24,24,24,24,24,24,24,24,24,24,24,24,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30 \
    m_matrix.mp4 && check mpeg_quant_matrix m_matrix.mp4 176 144
ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -ps 200 m_ps.mp4 && check resync m_ps.mp4 176 144
ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -ps 300 -data_partitioning 1 m_dp.mp4 && check partitioned m_dp.mp4 176 144
ffmpeg -v error -y $(src 176x144) -frames:v 30 -g 1 -c:v mpeg4 m_g1.mp4 && check intra_only m_g1.mp4 176 144
ffmpeg -v error -y $(src 180x140) $q -c:v mpeg4 m_180.mp4 && check 180x140 m_180.mp4 180 140
ffmpeg -v error -y $(src 1280x720) -frames:v 10 -g 12 -b:v 3M -c:v mpeg4 m_720.mp4 && check 1280x720 m_720.mp4 1280 720
ffmpeg -v error -y $(src 176x144) -frames:v 150 -g 150 -c:v mpeg4 m_gop150.mp4 && check gop150 m_gop150.mp4 176 144
ffmpeg -v error -y $(src 176x144) $q -c:v libxvid m_xvid.avi && check libxvid m_xvid.avi 176 144
# Advanced Simple without B-VOPs: quarter-sample motion, XviD GMC on zooming and panning
# sources (S-VOPs warped from three points), GMC with quarter-sample motion.
ffmpeg -v error -y $(src 176x144) $q -bf 0 -c:v mpeg4 -flags +qpel+mv4 m_qpel.mp4 && check qpel m_qpel.mp4 176 144
ffmpeg -v error -y $(src 352x288) -vf "zoompan=z='min(zoom+0.01,1.5)':d=1:s=176x144" $q -bf 0 -c:v libxvid -gmc 1 \
    m_gmc_zoom.avi && check gmc_zoom m_gmc_zoom.avi 176 144
ffmpeg -v error -y $(src 352x288) -vf "crop=176:144:x='n*4':y='n*2'" $q -bf 0 -c:v libxvid -gmc 1 \
    m_gmc_pan.avi && check gmc_pan m_gmc_pan.avi 176 144
ffmpeg -v error -y $(src 352x288) -vf "zoompan=z='min(zoom+0.01,1.5)':d=1:s=176x144" $q -bf 0 -c:v libxvid -gmc 1 \
    -flags +qpel m_gmc_qpel.avi && check gmc_qpel m_gmc_qpel.avi 176 144
# B-VOPs, interlace (field DCT and motion, alternate scan), partitioned B-VOPs, XviD.
# Interlaced streams with B-VOPs stay below the others where FFmpeg's decoder and this
# one part on field direct mode (FFmpeg takes the co-located field vectors as zero).
for bf in 1 2 3; do
    ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -bf $bf "m_bf$bf.mp4" && check "bframes_$bf" "m_bf$bf.mp4" 176 144
done
for top in 0 1; do
    ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -bf 2 -flags +ildct+ilme -alternate_scan 1 -top $top \
        "m_il$top.mp4" && check "interlaced_top$top" "m_il$top.mp4" 176 144
done
ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -bf 0 -flags +ildct+ilme m_ilp.mp4 && check interlaced_p m_ilp.mp4 176 144
ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -bf 2 -ps 300 -data_partitioning 1 m_dpb.mp4 &&
    check partitioned_b m_dpb.mp4 176 144
ffmpeg -v error -y $(src 176x144) $q -c:v libxvid -bf 2 m_xvidb.avi && check libxvid_bf2 m_xvidb.avi 176 144
ffmpeg -v error -y $(src 1280x720) -frames:v 10 -g 12 -b:v 3M -c:v mpeg4 -bf 2 m_720b.mp4 && check 1280x720_bf2 m_720b.mp4 1280 720
# Quarter-sample motion with B-VOPs: FFmpeg (one and four vectors), XviD in AVI (packed),
# interlaced (field motion and DCT; its field-direct macroblocks part as above) and 720p.
ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -bf 2 -flags +qpel m_qpelb.mp4 && check qpel_bf2 m_qpelb.mp4 176 144
ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -bf 2 -flags +qpel+mv4 m_qpelb4.mp4 &&
    check qpel_mv4_bf2 m_qpelb4.mp4 176 144
ffmpeg -v error -y $(src 176x144) $q -c:v libxvid -bf 2 -flags +qpel m_xvidqb.avi && check libxvid_qpel_bf2 m_xvidqb.avi 176 144
ffmpeg -v error -y $(src 352x288) -vf "zoompan=z='min(zoom+0.01,1.5)':d=1:s=176x144" $q -bf 2 -c:v libxvid -gmc 1 \
    -flags +qpel m_gmc_qpel_b.avi && check libxvid_gmc_qpel_bf2 m_gmc_qpel_b.avi 176 144
ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -bf 0 -flags +qpel+ildct+ilme m_qilp.mp4 &&
    check qpel_interlaced_p m_qilp.mp4 176 144
ffmpeg -v error -y $(src 176x144) $q -c:v mpeg4 -bf 2 -flags +qpel+ildct+ilme m_qil.mp4 &&
    check qpel_interlaced_bf2 m_qil.mp4 176 144
ffmpeg -v error -y $(src 1280x720) -frames:v 10 -g 12 -b:v 3M -c:v mpeg4 -bf 2 -flags +qpel+mv4 m_720qb.mp4 &&
    check 1280x720_qpel_bf2 m_720qb.mp4 1280 720
for sz in 128x96 176x144 352x288 704x576; do
    ffmpeg -v error -y $(src $sz) -frames:v 12 -g 12 -c:v h263 -ps 500 "h_$sz.3gp"
    check "h263_$sz" "h_$sz.3gp" "${sz%x*}" "${sz#*x}"
done
ffmpeg -v error -y $(src 176x144) -frames:v 12 -g 12 -c:v h263 -f h263 h_base.h263
python3 "$here/rewrite_plusptype.py" h_base.h263 h_plus.h263
ffmpeg -v error -y -f h263 -r 25 -i h_plus.h263 -c copy h_plus.3gp
ffmpeg -v error -y -idct int -i h_base.h263 -f rawvideo -pix_fmt yuv420p plusptype.ref.yuv
"$tool" decode-video h_plus.3gp plusptype.out.yuv > /dev/null
printf '%-22s ' plusptype
psnr plusptype.ref.yuv plusptype.out.yuv 176 144
