#!/usr/bin/env python3
"""HE-AAC v2 (parametric stereo) checks against reference decoders.

  ps_reference.py measure STREAM OURS.pcm [--rate R]
      Decodes STREAM with FFmpeg's float AAC decoder and with faad, finds the lag of our
      interleaved 16-bit stereo PCM against each by cross-correlation, and prints the
      per-channel SNR and, per stereo band, the level difference (dB) and inter-channel
      coherence of both against FFmpeg's.
  ps_reference.py table STREAM OUT.txt
      Writes the compact reference of STREAM: per stereo band of the baseline tool, the
      level difference L/R in dB and the coherence of FFmpeg's decode over the whole
      stream, and per 2,048-sample frame the RMS of left and right in dB.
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
    """Per stereo band: level difference L/R (dB) and coherence over the whole signal."""
    win = np.hanning(N)
    frames = [x[i:i + N] for i in range(0, len(x) - N, N // 2)]
    el = np.zeros(len(EDGES) - 1)
    er = np.zeros(len(EDGES) - 1)
    cr = np.zeros(len(EDGES) - 1, dtype=complex)
    freqs = np.fft.rfftfreq(N, 1.0 / rate)
    unit = rate / 128.0
    idx = [np.where((freqs >= EDGES[b] * unit) & (freqs < EDGES[b + 1] * unit))[0] for b in range(len(EDGES) - 1)]
    for f in frames:
        L = np.fft.rfft(f[:, 0] * win)
        R = np.fft.rfft(f[:, 1] * win)
        for b, ix in enumerate(idx):
            el[b] += np.sum(np.abs(L[ix]) ** 2)
            er[b] += np.sum(np.abs(R[ix]) ** 2)
            cr[b] += np.sum(L[ix] * np.conj(R[ix]))
    level = 10 * np.log10(np.maximum(el, 1e-9) / np.maximum(er, 1e-9))
    coh = np.abs(cr) / np.sqrt(np.maximum(el * er, 1e-18))
    return level, coh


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
            lo, co = band_image(o, rate)
            lr, cr = band_image(rr, rate)
            print("band  level ours/ref (dB)   diff   coherence ours/ref  diff")
            for b in range(len(lo)):
                print("%4d  %7.2f %7.2f  %6.2f      %5.3f %5.3f   %6.3f" % (b, lo[b], lr[b], lo[b] - lr[b], co[b], cr[b],
                                                                    co[b] - cr[b]))
            print("worst level diff %.3f dB, worst coherence diff %.4f" % (np.max(np.abs(lo - lr)),
                                                                        np.max(np.abs(co - cr))))


def table(stream, out):
    ref = ffmpeg_pcm(stream)
    rate = int(subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "stream=sample_rate", "-of", "csv=p=0", stream],
                              capture_output=True, text=True).stdout.split()[0])
    level, coh = band_image(ref, rate)
    with open(out, "w") as f:
        f.write("# %s decoded by FFmpeg's float AAC decoder (ps_reference.py table)\n" % os.path.basename(stream))
        f.write("rate %d frames %d\n" % (rate, len(ref)))
        f.write("# stereo band: level difference L/R (dB), coherence, over the whole stream\n")
        for b in range(len(level)):
            f.write("band %d %.3f %.4f\n" % (b, level[b], coh[b]))
        f.write("# per 2048-sample frame: RMS of left and right (dB re 1 LSB)\n")
        for i in range(0, len(ref) - N + 1, N):
            seg = ref[i:i + N]
            rms = np.sqrt(np.mean(seg ** 2, axis=0)) + 1e-9
            f.write("frame %.2f %.2f\n" % (20 * np.log10(rms[0]), 20 * np.log10(rms[1])))


def image(path, rate):
    level, coh = band_image(load_pcm(path), rate)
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
