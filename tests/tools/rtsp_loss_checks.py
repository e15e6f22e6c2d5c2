#!/usr/bin/env python3
"""mediatool play over RTSP/UDP through a relay that loses a share of the sound's RTP
packets (tests/tools/rtsp_loss_relay.py, a fixed random pattern), from GStreamer's RTSP
server playing an 8-s H.264 + AAC clip:

- audioN (N = 5, 20): N % of the sound's packets are lost. Lost frames are made up (or
  silent) at their time, so the sound keeps the sender's time line: the sound played
  (what the device played between the first and the last sound, less the gaps where it
  ran dry and any silence of half a second or more, where the player waited for data)
  is as long as the stretch of the sender's time line that the player's position went
  through, within 3 frames, and the position reaches 1.5 s before the end of what the
  sender sent. The player never waits for data because its position ran ahead of the
  data: at no buffering state after the first "playing" (before that point) has the
  position gone on faster than the wall clock since playing last started, by more than
  50 ms (unfilled loss skips 23 ms of the time line per frame until the player has
  caught up with the data and waits, about a second). A wait because the data came late
  (the relay or the server held up on a busy machine) finds the position not ahead: it
  is reported, not failed.

How the play ends once the data has stopped (the stopped callback, or "No data" after
the buffering budget when the end of the stream was not seen before the player ran out
of data) is not looked at here.

    rtsp_loss_checks.py MEDIATOOL SOURCE_DIR WORK_DIR CASE

Only generous time-outs bound a hang; nothing is timed (a busy machine only makes the
position fall behind the wall clock, never run ahead of it).
"""
import os
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rtsp_loss_relay import Relay  # noqa: E402

# GStreamer's Python bindings are the system's.
SYSTEM_PYTHON = '/usr/bin/python3'
FRAME = 1024
TOLERANCE_FRAMES = 3
RATE = 44100
END_MARGIN_MS = 1500
NO_DATA = 0x80000049
AHEAD_MS = 50
LONG_SILENCE = 22050
STATE_BUFFERING = 4
STATE_PLAYING = 7


def wav_frames(path, channels):
    raw = open(path, 'rb').read()
    pos = 12
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack('<I', raw[pos + 4:pos + 8])[0]
        if cid == b'data':
            data = raw[pos + 8:pos + 8 + size]
            return struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2])
        pos += 8 + size + (size & 1)
    return ()


def sound_frames(samples, out, channels):
    """Frames of sound played, and of the silences of half a second or more among them
    (where the player waited for data): the frames between the first and the last sound,
    without the gaps play names (where the device ran dry) and without those silences."""
    gaps = [tuple(int(v.split('=')[1]) for v in line.split()[1:3])
            for line in out.splitlines() if line.startswith('sound_gap ')]
    frames = len(samples) // channels
    skip = bytearray(frames)
    for at, n in gaps:
        skip[at:at + n] = b'\1' * len(skip[at:at + n])
    silent = [not any(samples[i * channels:(i + 1) * channels]) for i in range(frames)]
    sound = silence = run = 0
    started = False
    for i in range(frames):
        if skip[i]:
            continue
        if silent[i]:
            run += 1
            continue
        if started:
            if run >= LONG_SILENCE:
                silence += run
            else:
                sound += run
        sound += 1
        run = 0
        started = True
    return sound, silence


def status_lines(out):
    """play's status lines (t=... event=...) as (event, state, position, error, t), wherever
    other lines fall among them."""
    lines = []
    for line in out.splitlines():
        m = re.match(r't=(\d+) event=(\w+) state=(\d+) pos=(\d+) err=0x([0-9a-f]+)$', line)
        if m:
            lines.append((m.group(2), int(m.group(3)), int(m.group(4)), int(m.group(5), 16), int(m.group(1))))
    return lines


def start_server(work):
    clip = os.path.join(work, 'clip.mp4')
    server = subprocess.Popen([SYSTEM_PYTHON, '-u', os.path.join(os.path.dirname(__file__), 'rtsp_test_server.py'),
                               '--lifetime', '600', '--make-clip', '--file', clip],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = server.stdout.readline()
    if not line.startswith('PORT '):
        server.kill()
        return None, None
    return server, int(line.split()[1])


def check_loss(tool, work, share):
    server, port = start_server(work)
    if not server:
        print('GStreamer\'s RTSP server did not start')
        return False
    try:
        relay = Relay(port, {'audio': share}, seed=7)
        wav = os.path.join(work, 'played.wav')
        run = subprocess.run([tool, 'play', 'rtsp://127.0.0.1:%d/file' % relay.port, '--wav', wav, '--timeout', '120'],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    finally:
        server.kill()
        server.wait()
    out = run.stdout
    with open(os.path.join(work, 'play_out.txt'), 'w') as f:
        f.write(out)
    states = status_lines(out)
    if run.returncode != 0 and not any(s[3] == NO_DATA for s in states):
        print('play failed (%d): %s' % (run.returncode, run.stderr.strip()))
        return False
    ok = True
    audio = relay.counts('audio')
    span = (audio.last - audio.first) % (1 << 32) + FRAME
    print('audio packets: %d sent, %d lost; the sender\'s sound lasts %.3f s' %
          (audio.sent, audio.dropped, span / RATE))
    ok &= audio.dropped >= audio.sent * share // 200  # the pattern loses about the share asked for

    playing = next((i for i, s in enumerate(states) if s[1] == STATE_PLAYING), None)
    if playing is None:
        print('  never played')
        return False
    reached = max(s[2] for s in states[playing:])
    played, silence = sound_frames(wav_frames(wav, 2), out, 2)
    print('the position went to %.3f s; %.3f s of sound played (and %.3f s of silence in long stretches)' %
          (reached / 1000, played / RATE, silence / RATE))
    end_ms = span * 1000 // RATE - END_MARGIN_MS
    if reached < end_ms:
        print('  the position stopped short of the end')
        ok = False
    if abs(played - reached * RATE // 1000) > TOLERANCE_FRAMES * FRAME:
        print('  the sound is not as long as the time line it played')
        ok = False
    # Each wait for data after the start, with how far the position had run ahead of the
    # wall clock since playing last (re)started: the position runs ahead when lost sound
    # is not filled (each lost frame's time is skipped) until the player catches up with
    # the data; a wait because data came late (a busy machine) finds it not ahead.
    waits, ahead_waits, resumed = [], [], None
    for i in range(playing, len(states)):
        t, state, pos = states[i][4], states[i][1], states[i][2]
        if state == STATE_PLAYING and (resumed is None or states[i - 1][1] != STATE_PLAYING):
            resumed = (t, pos)
        elif state == STATE_BUFFERING and states[i - 1][1] != STATE_BUFFERING and pos < end_ms:
            ahead = (pos - resumed[1]) - (t - resumed[0])
            waits.append('%d ms (%+d ms ahead)' % (pos, ahead))
            if ahead > AHEAD_MS:
                ahead_waits.append(pos)
    print('buffering after the start at: %s' % (', '.join(waits) or 'none'))
    if ahead_waits:
        print('  the player waited for data because the position ran ahead')
        ok = False
    return ok


def main():
    tool, _src, work, case = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    m = re.match(r'audio(\d+)$', case)
    if not m:
        print('unknown case ' + case)
        return 2
    ok = check_loss(tool, work, int(m.group(1)))
    print('ok' if ok else 'FAILED')
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
