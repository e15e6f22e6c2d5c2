#!/usr/bin/env python3
"""mediatool decode-audio against FFmpeg's decode of an MP4 track, and mediatool play's
captured sound against decode-audio for a camera recording.

    decode_audio_checks.py MEDIATOOL SOURCE_DIR WORK_DIR
"""
import math
import os
import struct
import subprocess
import sys


def samples(raw):
    return struct.unpack('<%dh' % (len(raw) // 2), raw[:len(raw) // 2 * 2])


def from_first_sound(x, channels):
    """The samples from the first frame that is not silent (decoders and devices start
    with different lengths of silence)."""
    for i, v in enumerate(x):
        if v:
            return x[i // channels * channels:]
    return x[len(x):]


def snr(ours, ref, channels):
    a, b = from_first_sound(ours, channels), from_first_sound(ref, channels)
    n = min(len(a), len(b))
    signal = sum(v * v for v in b[:n])
    noise = sum((p - q) ** 2 for p, q in zip(a[:n], b[:n]))
    return n, (200.0 if noise == 0 else 10 * math.log10(signal / noise))


def wav_data(path):
    raw = open(path, 'rb').read()
    pos = 12
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack('<I', raw[pos + 4:pos + 8])[0]
        if cid == b'data':
            return raw[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return b''


def main():
    tool, src, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    ok = True

    # An AAC-LC track in MP4 against FFmpeg's decode.
    out = os.path.join(work, 'fixture.pcm')
    subprocess.run([tool, 'decode-audio', os.path.join(src, 'tests/data/mp4/fixture.m4a'), out],
                   check=True, stdout=subprocess.DEVNULL)
    ref = open(os.path.join(src, 'tests/data/audio/fixture_m4a.s16'), 'rb').read()
    n, db = snr(samples(open(out, 'rb').read()), samples(ref), 2)
    print('fixture.m4a: %.1f dB over %d samples' % (db, n))
    ok &= db >= 70 and n > 60000

    # A camera recording: what the audio device played is what decode-audio writes.
    rec = os.path.join(src, 'tests/data/mp4/rec_basic.mp4')
    pcm = os.path.join(work, 'rec.pcm')
    wav = os.path.join(work, 'rec.wav')
    subprocess.run([tool, 'decode-audio', rec, pcm], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, RR_AUDIO='virtual')
    subprocess.run([tool, 'play', rec, '--wav', wav], check=True, stdout=subprocess.DEVNULL, env=env)
    n, db = snr(samples(wav_data(wav)), samples(open(pcm, 'rb').read()), 1)
    print('rec_basic.mp4 played vs decoded: %.1f dB over %d samples' % (db, n))
    ok &= db >= 90 and n > 45000
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
