#!/bin/sh
# Makes the MPEG-4 Part 2 / H.263 test streams and their reference luma with FFmpeg.
# Run from this folder: sh make_streams.sh. Needs ffmpeg (with libxvid) and python3.
#
# Each stream NAME gets NAME.ref.y: the luma planes of FFmpeg's decode, frame after
# frame, decoded with its integer inverse DCT (-idct int). The inverse DCT of MPEG-4 Part
# 2 is not exact; that one is closest to the decoder's, so the tests can hold a tight
# PSNR. Container copies of a stream share its reference.
set -eu
src="-f lavfi -i testsrc2=size=80x48:rate=25"
enc() { name=$1; shift; ffmpeg -v error -y "$@"; }
ref() { ffmpeg -v error -y -idct int -i "$1" -vf extractplanes=y -f rawvideo "$2"; }

# MPEG-4 Part 2 elementary streams.
enc default $src -frames:v 10 -c:v mpeg4 -g 6 -f m4v default.m4v
enc mv4 $src -frames:v 10 -c:v mpeg4 -g 10 -flags +mv4+aic -q:v 4 -f m4v mv4_aic.m4v
enc matrix $src -frames:v 8 -c:v mpeg4 -g 8 -mpeg_quant 1 \
    -intra_matrix 8,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,40,40,40,40,40,40,40,40,40,40,40,40,40,40,40,40 \
    -inter_matrix 16,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,24,24,24,24,24,24,24,24,24,24,24,24,24,24,24,24,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30 \
    -f m4v matrix.m4v
enc resync $src -frames:v 8 -c:v mpeg4 -g 8 -ps 60 -f m4v resync.m4v
enc partitioned $src -frames:v 8 -c:v mpeg4 -g 8 -ps 60 -data_partitioning 1 -f m4v partitioned.m4v
enc intra $src -frames:v 4 -c:v mpeg4 -g 1 -q:v 2 -f m4v intra.m4v
enc odd -f lavfi -i testsrc2=size=84x52:rate=25 -frames:v 6 -c:v mpeg4 -g 6 -f m4v odd_84x52.m4v
for s in default mv4_aic matrix resync partitioned intra odd_84x52; do ref $s.m4v $s.ref.y; done

# Advanced Simple tools without B-VOPs: quarter-sample motion (one and four vectors), and
# XviD's global motion compensation (S-VOPs warped from three points) on a zooming and on
# a panning source, once with quarter-sample motion too.
asp="-frames:v 10 -g 10 -bf 0"
big="-f lavfi -i testsrc2=size=192x128:rate=25"
zoom="zoompan=z='min(zoom+0.015,1.5)':d=1:s=96x64"
enc qpel -f lavfi -i testsrc2=size=96x64:rate=25 $asp -c:v mpeg4 -flags +qpel+mv4 -f m4v qpel.m4v
enc qpel_dp -f lavfi -i testsrc2=size=96x64:rate=25 $asp -c:v mpeg4 -flags +qpel -ps 60 -data_partitioning 1 \
    -f m4v qpel_dp.m4v
enc gmc_zoom $big -vf "$zoom" $asp -c:v libxvid -gmc 1 -f m4v gmc_zoom.m4v
enc gmc_pan $big -vf "crop=96:64:x='n*5':y='n'" $asp -c:v libxvid -gmc 1 -f m4v gmc_pan.m4v
enc gmc_qpel $big -vf "$zoom" $asp -c:v libxvid -gmc 1 -flags +qpel -f m4v gmc_qpel.m4v
for s in qpel qpel_dp gmc_zoom gmc_pan gmc_qpel; do ref $s.m4v $s.ref.y; done

# XviD in AVI (FourCC XVID) and the default stream in MP4 ("mp4v").
enc xvid $src -frames:v 8 -c:v libxvid -g 8 -vtag XVID xvid.avi
ref xvid.avi xvid.ref.y
ffmpeg -v error -y -i default.m4v -c copy -r 25 default.mp4

# H.263 baseline (sub-QCIF, GOB headers), the same stream with PLUSPTYPE custom-format
# headers, and in 3GP ("s263").
enc h263 -f lavfi -i testsrc2=size=128x96:rate=25 -frames:v 4 -c:v h263 -g 4 -ps 200 -f h263 subqcif.h263
ref subqcif.h263 subqcif.ref.y
python3 rewrite_plusptype.py subqcif.h263 plusptype.h263
ffmpeg -v error -y -f h263 -r 25 -i subqcif.h263 -c copy subqcif.3gp

# A camera recording with MPEG-4 Part 2 video: 3 s of 96x64 video and 8 kHz AAC, with the
# data track added by the recording generator.
ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -f lavfi -i sine=frequency=440:sample_rate=8000 -t 3 \
    -c:v mpeg4 -g 25 -q:v 10 -c:a aac -b:a 12k -ac 1 rec_src.tmp.mp4
python3 ../../../tools/cardgen/cardgen.py addtrack rec_src.tmp.mp4 rec_mpeg4.mp4
rm -f rec_src.tmp.mp4

# B-VOPs: one, two and three B-VOPs between references; interlaced (field DCT, field
# motion, alternate scan) with either field first; data partitioning with B-VOPs; and
# XviD with B-VOPs in AVI, which stores them as a packed bitstream (a reference VOP and
# the B-VOP before it in one sample, then a not-coded placeholder VOP).
for bf in 1 2 3; do
    enc bf$bf $src -frames:v 10 -c:v mpeg4 -g 10 -bf $bf -f m4v bframes$bf.m4v
    ref bframes$bf.m4v bframes$bf.ref.y
done
isrc="-f lavfi -i testsrc2=size=96x64:rate=25"
# The bottom-field-first one also has video packets (resync markers).
enc il $isrc -frames:v 9 -c:v mpeg4 -g 9 -bf 2 -flags +ildct+ilme -alternate_scan 1 -top 0 -ps 60 \
    -f m4v interlaced_top0.m4v
enc il $isrc -frames:v 9 -c:v mpeg4 -g 9 -bf 2 -flags +ildct+ilme -alternate_scan 1 -top 1 -f m4v interlaced_top1.m4v
for top in 0 1; do ref interlaced_top$top.m4v interlaced_top$top.ref.y; done
# The source luma of the interlaced streams: where FFmpeg's decode and this decoder part
# (field direct mode, see the tests), both are measured against it.
ffmpeg -v error -y $isrc -frames:v 9 -vf extractplanes=y -f rawvideo interlaced.src.y
enc dpb $src -frames:v 10 -c:v mpeg4 -g 10 -bf 2 -ps 60 -data_partitioning 1 -f m4v partitioned_b.m4v
ref partitioned_b.m4v partitioned_b.ref.y
enc xvidb $src -frames:v 12 -c:v libxvid -g 10 -bf 2 -vtag XVID xvid_b.avi
ref xvid_b.avi xvid_b.ref.y

# Quarter-sample motion in B-VOPs: FFmpeg with two B-VOPs (one and four vectors), XviD
# with two B-VOPs in AVI (packed bitstream, not-coded placeholder VOPs; its elementary
# stream copy feeds the damaged-input tests), and interlaced (field motion and DCT).
enc qpelb $isrc -frames:v 10 -c:v mpeg4 -g 10 -bf 2 -flags +qpel+mv4 -f m4v qpel_b.m4v
enc xvidqb $isrc -frames:v 12 -c:v libxvid -g 10 -bf 2 -flags +qpel -vtag XVID xvid_qpel_b.avi
ffmpeg -v error -y -i xvid_qpel_b.avi -c copy -f m4v xvid_qpel_b.m4v
enc ilq $isrc -frames:v 9 -c:v mpeg4 -g 9 -bf 2 -flags +qpel+ildct+ilme -alternate_scan 1 -top 0 \
    -f m4v interlaced_qpel.m4v
# Interlaced quarter-sample P-VOPs (field vectors in every direction, 128x96).
enc ilqp -f lavfi -i testsrc2=size=128x96:rate=25 -frames:v 6 -g 6 -bf 0 -flags +qpel+ildct+ilme -q:v 6 \
    -f m4v interlaced_qpel_p.m4v
# These also get NAME.ref.uv, FFmpeg's U and V planes frame after frame: their chroma
# vectors come from quarter-sample (and field) luma vectors.
for s in qpel_b interlaced_qpel interlaced_qpel_p; do
    ref $s.m4v $s.ref.y
    ffmpeg -v error -y -idct int -i $s.m4v -vf "extractplanes=u+v,vstack" -f rawvideo $s.ref.uv
done
ref xvid_qpel_b.avi xvid_qpel_b.ref.y
