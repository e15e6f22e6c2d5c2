#!/usr/bin/python3
"""HE-AAC v2 (parametric stereo) checks against reference decoders.

  ps_reference.py measure STREAM OURS.pcm [--rate R]
      Decodes STREAM with FFmpeg's float AAC decoder and with faad, finds the lag of our
      interleaved 16-bit stereo PCM against each by cross-correlation, and prints the
      per-channel SNR and, per stereo band, the level difference (dB) and inter-channel
      coherence of both against FFmpeg's.
  ps_reference.py table STREAM OUT
      Writes the compact references of STREAM from FFmpeg's decode: OUT.image, per stereo
      band of the baseline tool the level difference L/R in dB and the coherence over
      the whole stream, then the same per 2,048-sample frame (after the frame's energy);
      OUT.ref, samples 32,768 to 40,959 of both channels as 16-bit PCM.
  ps_reference.py image PCM RATE
      Prints the same per-band image of an interleaved 16-bit stereo PCM file.

Needs Debian's ffmpeg, faad and python3-numpy.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

# Stereo band edges of the baseline 20-band tool, in QMF band units (rate / 128 Hz).
EDGES = [0, 0.25, 0.5, 0.75, 1, 1.5, 2, 2.5, 3, 4, 5, 6, 7, 8, 9, 11, 14, 18, 23, 35, 64]
N = 2048


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def ffmpeg_pcm(stream):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "o.f32")
        run(["ffmpeg", "-y", "-c:a", "aac", "-i", stream, "-f", "f32le", "-ac", "2", out])
        x = np.fromfile(out, dtype="<f4").reshape(-1, 2) * 32768.0
    return x


def faad_pcm(stream):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "o.wav")
        run(["faad", "-q", "-o", out, stream])
        data = open(out, "rb").read()
    pos = 12
    while pos < len(data):
        cid, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        if cid == b"data":
            return np.frombuffer(data[pos + 8:pos + 8 + size], dtype="<i2").reshape(-1, 2).astype(np.float64)
        pos += 8 + size
    raise SystemExit("faad: no data chunk")


def load_pcm(path):
    return np.fromfile(path, dtype="<i2").reshape(-1, 2).astype(np.float64)


def find_lag(ours, ref, span=8192):
    """Lag L such that ours[n + L] matches ref[n] best (mono sums, FFT correlation)."""
    a = ours.sum(axis=1)[:65536]
    b = ref.sum(axis=1)[:65536]
    n = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    c = np.fft.irfft(np.fft.rfft(a, n) * np.conj(np.fft.rfft(b, n)), n)
    lags = np.concatenate([np.arange(0, span), np.arange(-span, 0)])
    vals = np.concatenate([c[:span], c[-span:]])
    return int(lags[np.argmax(vals)])


def align(ours, ref, lag):
    if lag >= 0:
        o = ours[lag:]
        r = ref
    else:
        o = ours
        r = ref[-lag:]
    n = min(len(o), len(r))
    return o[:n], r[:n]


def snr(o, r):
    err = np.sum((o - r) ** 2)
    return 10 * np.log10(np.sum(r ** 2) / max(err, 1e-9))


def band_image(x, rate):
    """Per stereo band: level difference L/R (dB) and coherence over the whole signal, and
    per 2,048-sample frame [frame dB, level and coherence of each band] (Hann window,
    frames back to back)."""
    win = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N) / (N - 1))
    nb = len(EDGES) - 1
    el, er, cr = np.zeros(nb), np.zeros(nb), np.zeros(nb, dtype=complex)
    f = np.arange(N // 2 + 1) * rate / N / (rate / 128.0)
    idx = [np.where((f >= EDGES[b]) & (f < EDGES[b + 1]))[0] for b in range(nb)]
    rows = []
    for start in range(0, len(x) - N + 1, N):
        seg = x[start:start + N].astype(np.float64)
        L = np.fft.rfft(seg[:, 0] * win)
        R = np.fft.rfft(seg[:, 1] * win)
        row = [10 * np.log10(np.sum(seg ** 2) + 1)]
        for b, ix in enumerate(idx):
            fl, fr, fc = np.sum(np.abs(L[ix]) ** 2), np.sum(np.abs(R[ix]) ** 2), np.sum(L[ix] * np.conj(R[ix]))
            el[b] += fl
            er[b] += fr
            cr[b] += fc
            row += [10 * np.log10(max(fl, 1e-9) / max(fr, 1e-9)), abs(fc) / np.sqrt(max(fl * fr, 1e-18))]
        rows.append(row)
    level = 10 * np.log10(np.maximum(el, 1e-9) / np.maximum(er, 1e-9))
    coh = np.abs(cr) / np.sqrt(np.maximum(el * er, 1e-18))
    return level, coh, np.array(rows)


def frame_diffs(ours, ref):
    """95th percentile of |level difference| and of |coherence difference| over the
    (frame, band) cells of frames within 60 dB of the loudest."""
    n = min(len(ours), len(ref))
    keep = ref[:n, 0] > ref[:n, 0].max() - 60
    d = np.abs(ours[:n][keep, 1:] - ref[:n][keep, 1:])
    return np.percentile(d[:, 0::2], 95), np.percentile(d[:, 1::2], 95)


def measure(stream, ours_path):
    ours = load_pcm(ours_path)
    ref = ffmpeg_pcm(stream)
    rate = int(subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "stream=sample_rate", "-of", "csv=p=0", stream],
                              capture_output=True, text=True).stdout.split()[0])
    print("stream %s: ours %d frames, ffmpeg %d frames, rate %d" % (stream, len(ours), len(ref), rate))
    for name, r in (("ffmpeg", ref), ("faad", faad_pcm(stream))):
        lag = find_lag(ours, r)
        o, rr = align(ours, r, lag)
        print("%-6s lag %5d  SNR left %.2f dB  right %.2f dB" % (name, lag, snr(o[:, 0], rr[:, 0]), snr(o[:, 1], rr[:, 1])))
        if name == "ffmpeg":
            lo, co, fo = band_image(o, rate)
            lr, cr, fr = band_image(rr, rate)
            print("band  level ours/ref (dB)   diff   coherence ours/ref  diff")
            for b in range(len(lo)):
                print("%4d  %7.2f %7.2f  %6.2f      %5.3f %5.3f   %6.3f" % (b, lo[b], lr[b], lo[b] - lr[b], co[b], cr[b],
                                                                    co[b] - cr[b]))
            print("worst level diff %.3f dB, worst coherence diff %.4f" % (np.max(np.abs(lo - lr)),
                                                                        np.max(np.abs(co - cr))))
            print("per frame and band, 95th percentile: level %.3f dB, coherence %.4f" % frame_diffs(fo, fr))


def table(stream, out):
    ref = ffmpeg_pcm(stream)
    rate = int(subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "stream=sample_rate", "-of", "csv=p=0", stream],
                              capture_output=True, text=True).stdout.split()[0])
    level, coh, rows = band_image(ref, rate)
    with open(out + ".image", "w") as f:
        f.write("# %s decoded by FFmpeg's float AAC decoder (ps_reference.py table)\n" % os.path.basename(stream))
        f.write("# per band (three numbers): band, level difference L/R (dB), coherence, over the whole stream\n")
        for b in range(len(level)):
            f.write("%d %.3f %.4f\n" % (b, level[b], coh[b]))
        f.write("# per frame (41 numbers): energy (dB), then level (dB) and coherence of each band\n")
        for row in rows:
            f.write(" ".join("%.3f" % v if i > 0 and i % 2 == 0 else "%.2f" % v for i, v in enumerate(row)) + "\n")
    # The waveform excerpt: samples 32,768 .. 40,959 of both channels, 16-bit.
    excerpt = np.clip(np.round(ref[32768:40960]), -32768, 32767).astype("<i2")
    excerpt.tofile(out + ".ref")


def image(path, rate):
    level, coh, _ = band_image(load_pcm(path), rate)
    for b in range(len(level)):
        print("%d %.3f %.4f" % (b, level[b], coh[b]))


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "measure":
        measure(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "table":
        table(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "image":
        image(sys.argv[2], int(sys.argv[3]))
    else:
        print(__doc__)
        sys.exit(2)
