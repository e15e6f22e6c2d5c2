#!/usr/bin/python3
"""HE-AAC references for the SBR tests, and the measurements behind them.

  sbr_reference.py               writes he1_32m.bands and he1_44s.bands from FFmpeg's
                                 float decoder (ffmpeg -c:a aac)
  sbr_reference.py --measure DIR compares the decodes that the diagnostic test
                                 SbrDumpTest writes to DIR (RR_SBR_DUMP=DIR
                                 audio_tests --gtest_also_run_disabled_tests
                                 --gtest_filter=SbrDump*) with FFmpeg and faad: SNR at
                                 lag 0 over the full band, the low band (below the band
                                 under the crossover) and above the crossover, and the
                                 band-energy figures of the tables

Band-energy tables: per 2,048-sample frame and channel, the energy in dB (Hann window,
2,048-point spectrum) of each third-octave band that lies between the SBR crossover and
0.9 x Nyquist. One line per frame: the frame's full-band energy in dB, then the band
energies of channel 0 (and channel 1). Needs Debian's ffmpeg, faad and python3-numpy.
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FRAME = 2048
# stream: (output rate, channels in our decode, crossover in Hz = kx x rate / 128)
STREAMS = {
    "he1_32m": (32000, 1, 29 * 32000 / 128),
    "he1_44s": (44100, 2, 23 * 44100 / 128),
}


def third_octave_bands(rate, crossover):
    bands = []
    for n in range(-20, 20):
        fc = 1000 * 2 ** (n / 3)
        lo, hi = fc * 2 ** (-1 / 6), fc * 2 ** (1 / 6)
        if lo >= crossover and hi <= 0.45 * rate:
            bands.append((lo, hi))
    return bands


def band_table(pcm, rate, crossover):
    """Rows of [frame dB, band dB of channel 0, ... of channel 1]."""
    bands = third_octave_bands(rate, crossover)
    f = np.fft.rfftfreq(FRAME, 1 / rate)
    win = np.hanning(FRAME)
    rows = []
    for start in range(0, len(pcm) - FRAME + 1, FRAME):
        block = pcm[start:start + FRAME]
        row = [10 * np.log10(np.sum(block.astype(np.float64) ** 2) + 1)]
        for c in range(block.shape[1]):
            spec = np.abs(np.fft.rfft(block[:, c] * win)) ** 2
            row += [10 * np.log10(np.sum(spec[(f >= lo) & (f < hi)]) + 1) for lo, hi in bands]
        rows.append(row)
    return np.array(rows)


def compare_tables(ours, ref):
    """Mean and 95th percentile of |dB difference| over the bands of frames within
    60 dB of the loudest frame."""
    n = min(len(ours), len(ref))
    ours, ref = ours[:n], ref[:n]
    keep = ref[:, 0] > ref[:, 0].max() - 60
    d = np.abs(ours[keep, 1:] - ref[keep, 1:]).ravel()
    return d.mean(), np.percentile(d, 95)


def load(path, channels):
    return np.fromfile(path, dtype="<i2").reshape(-1, channels)


def decode(tool, stream, out_channels, tmp):
    """The stream's decode by FFmpeg or faad with out_channels channels, aligned with ours
    (faad's output starts one frame, 2,048 samples, later; it gives a mono HE-AAC
    stream as two equal channels, as FFmpeg does)."""
    out = os.path.join(tmp, os.path.basename(stream) + "." + tool)
    if tool == "ffmpeg":
        subprocess.check_call(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-c:a", "aac", "-i", stream,
                               "-ac", str(out_channels), "-f", "s16le", out])
        return load(out, out_channels)
    subprocess.check_call(["faad", "-q", "-b", "1", "-f", "1", "-o", out, stream])
    with wave.open(out) as w:
        pcm = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels())
    return np.vstack([np.zeros((FRAME, pcm.shape[1]), dtype=pcm.dtype), pcm])[:, :out_channels]


def snr(a, b):
    return 10 * np.log10(np.sum(b * b) / max(np.sum((a - b) ** 2), 1e-9))


def split_snr(ours, ref, rate, crossover):
    """SNR at lag 0 over the full band, below the band under the crossover band (the
    low-power set's aliasing lives in that band) and above the crossover."""
    n = min(len(ours), len(ref))
    a, b = ours[:n, 0].astype(np.float64), ref[:n, 0].astype(np.float64)
    f = np.fft.rfftfreq(n, 1 / rate)
    fa, fb = np.fft.rfft(a), np.fft.rfft(b)
    low = f < crossover - rate / 128
    high = f >= crossover
    return (snr(a, b), snr(np.fft.irfft(fa * low, n), np.fft.irfft(fb * low, n)),
            snr(np.fft.irfft(fa * high, n), np.fft.irfft(fb * high, n)))


def main():
    corpus = os.path.join(HERE)
    with tempfile.TemporaryDirectory() as tmp:
        if len(sys.argv) == 3 and sys.argv[1] == "--measure":
            dump = sys.argv[2]
            for name, (rate, ch, xover) in STREAMS.items():
                stream = os.path.join(corpus, name + ".aac")
                refs = {t: decode(t, stream, ch, tmp) for t in ("ffmpeg", "faad")}
                ff_table = band_table(refs["ffmpeg"], rate, xover)
                hq = load(os.path.join(dump, name + "_hq.pcm"), ch)
                lp = load(os.path.join(dump, name + "_lp.pcm"), ch)
                for label, ours in (("high quality", hq), ("low power", lp)):
                    for tool, ref in refs.items():
                        skip = FRAME if tool == "faad" else 0
                        full, low, high = split_snr(ours[skip:], ref[skip:], rate, xover)
                        print("%s %s vs %s: full %.2f dB, low band %.2f dB, above the crossover %.2f dB"
                              % (name, label, tool, full, low, high))
                    mean, p95 = compare_tables(band_table(ours, rate, xover), ff_table)
                    print("%s %s band energy vs ffmpeg: mean %.2f dB, 95th percentile %.2f dB"
                          % (name, label, mean, p95))
                mean, p95 = compare_tables(band_table(lp, rate, xover), band_table(hq, rate, xover))
                print("%s low power vs high quality: mean %.2f dB, 95th percentile %.2f dB" % (name, mean, p95))
            return
        for name, (rate, ch, xover) in STREAMS.items():
            stream = os.path.join(corpus, name + ".aac")
            table = band_table(decode("ffmpeg", stream, ch, tmp), rate, xover)
            with open(os.path.join(HERE, name + ".bands"), "w") as f:
                for row in table:
                    f.write(" ".join("%.2f" % v for v in row) + "\n")
            print(name, len(table), "frames,", len(third_octave_bands(rate, xover)), "bands")


if __name__ == "__main__":
    main()
