#!/usr/bin/env python3
"""mediatool decode-audio, and what mediatool play's virtual sound device played, against
FFmpeg's decode of the sound of MP4 files, of the camera's AVI recording, of the CLF
file made from rec_basic.mp4 (the same AAC frames), of FFmpeg's M2TS file whose AAC is
typed as private data and of GStreamer's program stream with AAC: the same samples (SNR) over the whole
length, last AAC frame included, and nothing missing at the end; and for HE-AAC files the
output rate and codec id that decode-audio reports. The silence the device played where
it ran dry (the process was not scheduled in time; play names each such gap) is taken
out of what it played: any other difference is wrong sound.

    decode_audio_checks.py MEDIATOOL SOURCE_DIR WORK_DIR
"""
import math
import os
import signal
import struct
import subprocess
import sys
import time

# file in tests/data, FFmpeg's decode in tests/data/audio, channels, and the samples
# per channel the engine plays before FFmpeg's first one: the encoder's priming, which
# FFmpeg leaves out (fixture.m4a's iTunSMPB tag, rec_basic.mp4's edit list) and the
# engine plays (the AVI and CLF files have no edit list: all their frames are played).
CASES = [
    ('mp4/fixture.m4a', 'fixture_m4a.s16', 2, 2112),
    ('mp4/rec_basic.mp4', 'rec_basic.s16', 1, 1024),
    ('avi/rec_basic.avi', 'rec_basic.s16', 1, 1024),
    ('clf/rec_basic.clf', 'rec_basic.s16', 1, 1024),
    ('mpegts/h264_aac_m2ts.m2ts', 'h264_aac_m2ts.s16', 1, 0),
    ('mpegps/aac_gst.mpg', 'aac_gst.s16', 1, 0),
]


def samples(raw):
    return struct.unpack('<%dh' % (len(raw) // 2), raw[:len(raw) // 2 * 2])


def first_sound(x, channels):
    """The first frame that is not silent (len(x) // channels when there is none)."""
    for i, v in enumerate(x):
        if v:
            return i // channels
    return len(x) // channels


def snr(ours, ref):
    n = min(len(ours), len(ref))
    signal = sum(v * v for v in ref[:n])
    noise = sum((p - q) ** 2 for p, q in zip(ours[:n], ref[:n]))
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


def check(label, ours, ref, channels, min_db, exact=False):
    """ours holds the reference from its start: the same samples over its whole length,
    then at most silence (nothing with exact). True when it does."""
    n, db = snr(ours, ref)
    tail = ours[len(ref):]
    missing = max(0, len(ref) - len(ours)) // channels
    print('%s: %.1f dB over %d of %d samples, %d missing, %d after the end (%s)'
          % (label, db, n // channels, len(ref) // channels, missing, len(tail) // channels,
             'silent' if not any(tail) else 'not silent'))
    return db >= min_db and missing == 0 and not any(tail) and not (exact and tail)


# HE-AAC files: the decoder found at open reports the output rate (twice the core rate
# the container or ADTS header announces) and the HE-AAC codec id 254, and every frame
# comes out at that rate: 2,048 samples per channel and frame.
HE_AAC_CASES = [
    ('mp4/he1_44s.m4a', 44100, 2),
    ('aac/he1_32m.aac', 32000, 1),
    ('mp4/rec_heaac.mp4', 44100, 2),
]

# A camera recording whose sound is HE-AAC plays through the player what decode-audio
# writes (after the device's own start-up silence), high band included.
HE_AAC_PLAY_CASES = ['mp4/rec_heaac.mp4']


def check_he_aac(tool, src, work):
    ok = True
    for name, rate, ch in HE_AAC_CASES:
        pcm = os.path.join(work, os.path.basename(name) + '.pcm')
        out = subprocess.run([tool, 'decode-audio', os.path.join(src, 'tests/data', name), pcm], check=True,
                             stdout=subprocess.PIPE, text=True).stdout.split()
        got = dict(zip(out[::2], (int(v) for v in out[1::2])))
        good = got.get('rate') == rate and got.get('channels') == ch and got.get('codec') == 254 \
            and got.get('frames', 0) % 2048 == 0 and got.get('frames', 0) > 0
        print('%s: %s (%s)' % (name, ' '.join(out), 'ok' if good else 'expected rate %d, codec 254' % rate))
        ok &= good
    return ok


def without_gaps(played, out, channels):
    """The played samples without the gaps of silence that play's output names."""
    gaps = [tuple(int(v.split('=')[1]) for v in line.split()[1:3])
            for line in out.splitlines() if line.startswith('sound_gap ')]
    kept, at = [], 0
    for frame, frames in gaps:
        kept.extend(played[at * channels:frame * channels])
        at = frame + frames
    kept.extend(played[at * channels:])
    if gaps:
        print('  the device ran dry %d times, %d frames in all' % (len(gaps), sum(g[1] for g in gaps)))
    return tuple(kept)


def decode_and_play(tool, src, work, name, env, channels):
    """The file's samples as decode-audio writes them and as the player plays them (the
    device's gaps taken out)."""
    mp4 = os.path.join(src, 'tests/data', name)
    pcm = os.path.join(work, os.path.basename(name) + '.pcm')
    wav = os.path.join(work, os.path.basename(name) + '.wav')
    subprocess.run([tool, 'decode-audio', mp4, pcm], check=True, stdout=subprocess.DEVNULL)
    out = subprocess.run([tool, 'play', mp4, '--wav', wav], check=True, stdout=subprocess.PIPE, text=True,
                         env=env).stdout
    return samples(open(pcm, 'rb').read()), without_gaps(samples(wav_data(wav)), out, channels)


def check_he_aac_play(tool, src, work, env):
    ok = True
    for name in HE_AAC_PLAY_CASES:
        decoded, played = decode_and_play(tool, src, work, name, env, 2)
        startup = first_sound(played, 2) - first_sound(decoded, 2)
        ok &= startup >= 0
        ok &= check(name + ' played vs decoded', played[max(0, startup) * 2:], decoded, 2, 90)
    return ok


def check_stopped_play(tool, src, work, env):
    """A play whose process is stopped for 0.7 s and then for 1.5 s (longer than the
    sound the engine keeps queued, longer than its wait for a stalled device) plays the
    decoded sound once, in order and whole: no stretch of its looping buffer played
    again, nothing dropped as if the device had stalled. Silence does not count here:
    besides the device's gaps, an engine that a loaded machine starves of time around
    the stops is heard as silence (the sound it could not queue in time)."""
    name = 'mp4/rec_basic.mp4'
    pcm = os.path.join(work, 'stopped.pcm')
    wav = os.path.join(work, 'stopped.wav')
    subprocess.run([tool, 'decode-audio', os.path.join(src, 'tests/data', name), pcm], check=True,
                   stdout=subprocess.DEVNULL)
    p = subprocess.Popen([tool, 'play', os.path.join(src, 'tests/data', name), '--wav', wav], stdout=subprocess.PIPE,
                         text=True, env=env)
    out = []
    for line in p.stdout:
        out.append(line)
        if 'event=opened' in line:
            break
    # Where the stops fall does not matter: the outcome is the same wherever they land.
    for pause in (0.7, 1.5):
        time.sleep(0.4)
        if p.poll() is not None:
            break
        p.send_signal(signal.SIGSTOP)
        time.sleep(pause)
        p.send_signal(signal.SIGCONT)
    out.extend(p.stdout)
    if p.wait() != 0:
        print('%s stopped and continued: play failed' % name)
        return False
    decoded = [v for v in samples(open(pcm, 'rb').read()) if v]
    played = [v for v in without_gaps(samples(wav_data(wav)), ''.join(out), 1) if v]
    same = played == decoded
    print('%s stopped and continued: %d sound samples played, %d decoded (%s)'
          % (name, len(played), len(decoded), 'the same' if same else 'not the same'))
    if not same:
        print(''.join(out))
    return same


def main():
    tool, src, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, RR_AUDIO='virtual')
    ok = check_he_aac(tool, src, work)
    ok &= check_he_aac_play(tool, src, work, env)
    ok &= check_stopped_play(tool, src, work, env)
    for name, ref_name, ch, lead in CASES:
        ref = samples(open(os.path.join(src, 'tests/data/audio', ref_name), 'rb').read())
        decoded, played = decode_and_play(tool, src, work, name, env, ch)

        # decode-audio writes exactly FFmpeg's samples after the priming.
        ok &= check(name + ' decoded vs FFmpeg', decoded[lead * ch:], ref, ch, 70, exact=True)

        # The device starts with silence of its own: what it played after that is what
        # decode-audio wrote, sample for sample, followed by silence.
        startup = first_sound(played, ch) - first_sound(decoded, ch)
        ok &= startup >= 0
        played = played[max(0, startup) * ch:]
        ok &= check(name + ' played vs decoded', played, decoded, ch, 90)
        ok &= check(name + ' played vs FFmpeg', played[lead * ch:], ref, ch, 70)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
