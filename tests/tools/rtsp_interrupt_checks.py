#!/usr/bin/env python3
"""mediatool against the scripted camera (tests/tools/rtsp_camera.py): play stopped by a
signal or naming a codec it cannot play, info, and the commands that read samples:

- sigint, sigterm: a live camera (H.264 + AAC over "rtspt://", sent for a minute) plays
  with --wav and --y4m until the position passes a second; then the signal. The tool
  ends as at its play limit: the camera got a TEARDOWN, the WAV file is in place (no
  temporary file left) and whole (its RIFF and data sizes match the bytes it holds, and
  it holds sound), the Y4M file holds whole pictures, stderr says "stopped by SIGINT"
  (SIGTERM) and the exit status is 130 (143).
- mjpeg: a live camera whose video is Motion JPEG (payload type 26) beside AAC sound:
  info lists the video track (FourCC "RTPJ") beside the sound; play plays the sound and
  names the video track on stderr as "Unsupported video codec" (0x80000031); stopped
  by SIGINT as above.
- mjpeg_only: the same camera without sound: nothing plays; the tool fails (exit 1)
  naming the video track and "Unsupported video codec".
- info_live: info on a live H.264 + AAC camera answers (exit 0) with the video's size
  from its first pictures (320x240) and the sound; the camera got PLAY, then TEARDOWN.
- info_novideo: the same with a camera that sends no pictures: info answers (exit 0)
  with the described size once no picture came for 5 s.
- login_sigint: as sigint, with the login admin:12%0045@ in the URL (a camera that wants
  it): stderr shows the URL as "rtspt://admin:***@...", never the password.
- login_refused: a camera that refuses the login admin:wrong%21pw@: info and play fail
  with "Authorization failed" (exit 1), their messages showing the URL with its
  password hidden.
- decode_video_ranged, decode_audio_ranged: decode-video and decode-audio on a
  recording the camera serves with its range (1.6 s): the pictures and the sound are
  those of the same command on the files the camera sends (tests/data/rtsp/cam.264,
  cam.aac), byte for byte; exit 0, the camera got PLAY, then TEARDOWN.
- samples_ranged: samples --kind video and --kind audio on that recording: a line for
  each of the camera's 40 pictures (at 0, 40, ... 1,560 ms) and for each of its sound
  frames; exit 0.
- decode_video_live: decode-video --frames 10 on a live camera ends by itself (exit 0)
  with the file's first 10 pictures, the camera getting TEARDOWN.
- text_live: text on a live server whose T.140 track sends "hello!" and then nothing
  (tests/tools/rtsp_text_server.py), stopped by SIGINT once all was sent: the records
  listed are those sent (or their first ones), exit 130, "stopped by SIGINT".
- open_sigint, open_timeout: play on a camera that never answers DESCRIBE (replies of
  another CSeq over "rtspt://", none over "rtsph://"), stopped by SIGINT once the
  camera has the request, or by --timeout 2: the tool ends within seconds of the stop
  (the open's own limit is 20 s): exit 130 and "stopped by SIGINT", or exit 1 and "did
  not end within 2 s".
- dropped_rtspt, dropped_rtsp, dropped_tunnel: a live camera that drops the connection
  carrying its session (the control connection, the tunnel's GET) 1.5 s into the
  stream: play plays what came, then fails (exit 1) with "the server dropped the
  connection: Disconnected from sever (0x80000047)".
- endless: a camera whose pictures never end (one NAL unit without end, as fast as the
  tunnel takes it): play fails (exit 1) with "Memory allocation failed." and the note
  that the server sent more than the session may hold.
- samples_live, decode_audio_live: samples and decode-audio on a live camera (no end, no
  limit) list or decode until SIGINT; then they end as at the stream's end: exit 130,
  "stopped by SIGINT", TEARDOWN sent, decode-audio's PCM file in place with the sound
  so far (no temporary file left) and its line printed.

    rtsp_interrupt_checks.py MEDIATOOL SOURCE_DIR WORK_DIR CASE

Only generous time-outs bound a hang; nothing is timed.
"""
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

CASES = {  # the camera's path, the signal, the login in the URL
    'sigint': ('live+repeat=40', signal.SIGINT, ''),
    'sigterm': ('live+repeat=40', signal.SIGTERM, ''),
    'mjpeg': ('live+repeat=40+mjpeg', signal.SIGINT, ''),
    'mjpeg_only': ('live+repeat=40+mjpeg+videoonly', None, ''),
    'info_live': ('live+repeat=40', None, ''),
    'info_novideo': ('live+repeat=40+novideo', None, ''),
    'login_sigint': ('live+repeat=40+auth=nulbasic', signal.SIGINT, 'admin:12%0045@'),
    'login_refused': ('auth=basic', None, 'admin:wrong%21pw@'),
}
AUTHORIZATION_FAILED = 'Authorization failed (0x80000050)'
# Reading commands against the camera: the camera's path, the command after the URL.
READ_CASES = {
    'decode_video_ranged': ('repeat=1', ['decode-video', '{url}', '{work}/out.yuv']),
    'decode_audio_ranged': ('repeat=1', ['decode-audio', '{url}', '{work}/out.pcm']),
    'samples_ranged': ('repeat=1', ['samples', '{url}', '--kind', 'video']),
    'decode_video_live': ('live+repeat=40', ['decode-video', '{url}', '{work}/out.yuv', '--frames', '10']),
    'samples_live': ('live+repeat=40', ['samples', '{url}', '--kind', 'audio']),
    'decode_audio_live': ('live+repeat=40', ['decode-audio', '{url}', '{work}/out.pcm']),
}
PICTURE_BYTES = 320 * 240 * 3 // 2


def check_login_hidden(text, login):
    """The messages name the URL with the login's user and without its password."""
    if not login:
        return
    user, password = login[:-1].split(':', 1)
    if password in text:
        fail('the password is shown:\n' + text)
    if ('rtspt://%s:***@127.0.0.1:' % user) not in text:
        fail('the URL is not named with its password hidden:\n' + text)
DROPPED = 'the server dropped the connection: Disconnected from sever (0x80000047)'
UNSUPPORTED_VIDEO = 'the video track did not play: Unsupported video codec (0x80000031)'


def fail(text):
    print('FAIL: ' + text)
    sys.exit(1)


def check_wav(path):
    """Frames of a whole 16-bit WAV file; fails when its sizes do not match its bytes."""
    raw = open(path, 'rb').read()
    if len(raw) < 44 or raw[:4] != b'RIFF' or raw[8:12] != b'WAVE':
        fail('%s is no WAV file (%d bytes)' % (path, len(raw)))
    riff = struct.unpack('<I', raw[4:8])[0]
    if riff != len(raw) - 8:
        fail('RIFF size %d, file %d bytes' % (riff, len(raw)))
    pos, channels, data = 12, 0, None
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack('<I', raw[pos + 4:pos + 8])[0]
        if cid == b'fmt ':
            channels = struct.unpack('<H', raw[pos + 10:pos + 12])[0]
        if cid == b'data':
            data = size
            if pos + 8 + size != len(raw):
                fail('data size %d, %d bytes after its header' % (size, len(raw) - pos - 8))
            break
        pos += 8 + size + (size & 1)
    if data is None or channels == 0:
        fail('no fmt or data chunk')
    samples = struct.unpack('<%dh' % (data // 2), raw[pos + 8:pos + 8 + data // 2 * 2])
    if not any(samples):
        fail('the WAV file holds only silence')
    return data // 2 // channels


def watchdog(process):
    """A command that reads nothing (it never started the session) is ended after a minute."""
    timer = threading.Timer(60, process.kill)
    timer.daemon = True
    timer.start()


def run(command, timeout=60):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout)
    print(done.stderr, end='')
    return done


def reference(tool, source, work, command, name):
    """The bytes the command writes for the file the camera serves."""
    out = os.path.join(work, 'ref.' + name.rsplit('.', 1)[1])
    done = run([tool, command, os.path.join(source, 'tests/data/rtsp', name), out])
    if done.returncode != 0:
        fail('%s %s: exit %d' % (command, name, done.returncode))
    data = open(out, 'rb').read()
    os.remove(out)
    return data


def check_read(tool, source, work, case, url, log):
    """A reading command against the camera (READ_CASES)."""
    path, command = READ_CASES[case]
    command = [tool] + [a.format(url=url, work=work) for a in command]
    if case.endswith('_ranged') or case == 'decode_video_live':
        done = run(command)
        out = done.stdout
        if done.returncode != 0:
            fail('exit %d' % done.returncode)
    else:
        tool_run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        watchdog(tool_run)
        err = []
        reader = threading.Thread(target=lambda: err.append(tool_run.stderr.read()), daemon=True)
        reader.start()
        # Reading for a while (the listing past a second, the sound file past 64 KB):
        # then the signal.
        if case == 'samples_live':
            for line in tool_run.stdout:
                if int(line.split()[0]) >= 1000:
                    break
        while case == 'decode_audio_live':
            temps = [f for f in os.listdir(work) if f not in ('camera.log', 'out.pcm')]
            if temps and os.path.getsize(os.path.join(work, temps[0])) > 65536:
                break
            if tool_run.poll() is not None:
                break
            time.sleep(0.05)
        if tool_run.poll() is not None:
            fail('the command ended (exit %d) before the signal' % tool_run.returncode)
        tool_run.send_signal(signal.SIGINT)
        out = tool_run.stdout.read()
        status = tool_run.wait(timeout=60)
        reader.join(10)
        err = ''.join(err)
        print(err)
        if status != 130 or 'stopped by SIGINT' not in err:
            fail('exit %d (not 130), stderr:\n%s' % (status, err))
    seen = open(log).read()
    if 'REQUEST PLAY' not in seen or 'REQUEST TEARDOWN' not in seen:
        fail('no PLAY and TEARDOWN:\n' + seen[-2000:])
    left = [f for f in os.listdir(work) if f not in ('camera.log', 'out.yuv', 'out.pcm')]
    if left:
        fail('left behind: %s' % left)
    if case in ('decode_video_ranged', 'decode_video_live'):
        got = open(os.path.join(work, 'out.yuv'), 'rb').read()
        want = reference(tool, source, work, 'decode-video', 'cam.264')
        if case == 'decode_video_live':
            want = want[:10 * PICTURE_BYTES]
        if got != want:
            fail('%d bytes of pictures, not the file\'s %d (or not the same)' % (len(got), len(want)))
        print('ok: %d pictures as from the file' % (len(got) // PICTURE_BYTES))
    elif case == 'decode_audio_ranged':
        got = open(os.path.join(work, 'out.pcm'), 'rb').read()
        want = reference(tool, source, work, 'decode-audio', 'cam.aac')
        if got != want:
            fail('%d bytes of sound, not the file\'s %d (or not the same)' % (len(got), len(want)))
        print('ok: %d bytes of sound as from the file' % len(got))
    elif case == 'decode_audio_live':
        got = os.path.getsize(os.path.join(work, 'out.pcm'))
        m = re.match(r'rate 44100 channels 1 frames (\d+) codec', out)
        if not m or int(m.group(1)) * 2 != got or got == 0:
            fail('out.pcm holds %d bytes; stdout: %s' % (got, out))
        print('ok: stopped, %d frames of sound in place' % int(m.group(1)))
    elif case == 'samples_ranged':
        times = [int(line.split()[0]) for line in out.splitlines()]
        if times != list(range(0, 1600, 40)):
            fail('video sample times: %s' % times)
        audio = run([tool, 'samples', url, '--kind', 'audio'])
        frames = int(re.search(r'^AUDIO (\d+)$', seen, re.M).group(1))
        if audio.returncode != 0 or len(audio.stdout.splitlines()) != frames:
            fail('audio: exit %d, %d lines for %d frames' % (audio.returncode, len(audio.stdout.splitlines()), frames))
        print('ok: 40 pictures and %d sound frames listed' % frames)
    else:
        print('ok: stopped after %d samples' % len(out.splitlines()))
    return 0


def check_text(tool, source, work):
    """text on the T.140 server, stopped by SIGINT once the server sent everything."""
    log = os.path.join(work, 'server.log')
    server = subprocess.Popen([sys.executable, '-u', os.path.join(source, 'tests/tools/rtsp_text_server.py'), log],
                              stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        if not line.startswith('PORT '):
            fail('the server did not start')
        text = subprocess.Popen([tool, 'text', 'rtspt://127.0.0.1:%d/text' % int(line.split()[1])],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        watchdog(text)
        while not (os.path.exists(log) and 'SENT' in open(log).read()):
            if text.poll() is not None:
                fail('text ended (exit %d) before the server sent its text' % text.returncode)
            time.sleep(0.05)
        text.send_signal(signal.SIGINT)
        out, err = text.communicate(timeout=60)
        print(out + err)
        records = ['0 68', '300 65', '600 6c', '1200 6c6f', '1500 21']
        if text.returncode != 130 or 'stopped by SIGINT' not in err:
            fail('exit %d (not 130)' % text.returncode)
        if out.splitlines() != records[:len(out.splitlines())]:
            fail('not the records sent')
        print('ok: stopped after %d records' % len(out.splitlines()))
        return 0
    finally:
        server.kill()
        server.wait()


# Plays that end by themselves or at a stop: the camera's path, the scheme, the log line
# after which the stop comes (None: no stop), the stop ('sigint' or the --timeout
# seconds), the exit status and what stderr must say.
END_CASES = {
    'open_sigint': ('live+cseq=other', 'rtspt', 'REQUEST DESCRIBE', 'sigint', 130, 'stopped by SIGINT'),
    'open_timeout': ('live+tunnel=getmute', 'rtsph', None, 2, 1, 'playback did not end within 2 s'),
    'dropped_rtspt': ('live+repeat=40+drop=1.5', 'rtspt', None, None, 1, DROPPED),
    'dropped_rtsp': ('live+repeat=40+drop=1.5', 'rtsp', None, None, 1, DROPPED),
    'dropped_tunnel': ('live+repeat=40+drop=1.5+tunnel=two', 'rtsph', None, None, 1, DROPPED),
    'endless': ('live+videoonly+endless+tunnel=two', 'rtsph', None, None, 1,
                'Memory allocation failed. (0x80000001): the server sent more than the session may hold'),
}


def check_end(tool, work, case, port, log):
    """A play of END_CASES: how it ends, and how soon after a stop."""
    path, scheme, after, stop, expected, text = END_CASES[case]
    url = '%s://127.0.0.1:%d/%s' % (scheme, port, path)
    timeout = stop if isinstance(stop, int) else 120
    started = time.monotonic()
    play = subprocess.Popen([tool, 'play', url, '--timeout', str(timeout)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    watchdog(play)
    stopped = started + timeout
    if stop == 'sigint':
        while after not in open(log).read():
            if play.poll() is not None:
                fail('play ended (exit %d) before the stop' % play.returncode)
            time.sleep(0.05)
        time.sleep(0.3)
        stopped = time.monotonic()
        play.send_signal(signal.SIGINT)
    out, err = play.communicate(timeout=90)
    took = time.monotonic() - stopped
    print(err)
    if play.returncode != expected or text not in err:
        fail('exit %d (not %d), stderr:\n%s' % (play.returncode, expected, err))
    # The open would wait 20 s for its server: ended within seconds of the stop, it heard it.
    if stop is not None and took > 10:
        fail('ended %.1f s after the stop' % took)
    if case.startswith('dropped') and 'event=opened' not in out:
        fail('nothing played before the connection was dropped:\n' + out)
    print('ok: exit %d%s' % (play.returncode, ', %.2f s after the stop' % took if stop is not None else ''))
    return 0


def main():
    tool, source, work, case = sys.argv[1:5]
    if case == 'text_live':
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        return check_text(tool, source, work)
    path, sig, login = CASES[case] if case in CASES else (READ_CASES[case][0], None, '') if case in READ_CASES \
        else (END_CASES[case][0], None, '')
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    log = os.path.join(work, 'camera.log')
    camera = subprocess.Popen([sys.executable, '-u', os.path.join(source, 'tests/tools/rtsp_camera.py'),
                               os.path.join(source, 'tests/data/rtsp'), log],
                              stdout=subprocess.PIPE, text=True)
    try:
        line = camera.stdout.readline()
        if not line.startswith('PORT '):
            fail('the camera did not start')
        if case in END_CASES:
            return check_end(tool, work, case, int(line.split()[1]), log)
        url = 'rtspt://%s127.0.0.1:%d/%s' % (login, int(line.split()[1]), path)
        if case in READ_CASES:
            return check_read(tool, source, work, case, url, log)
        if case in ('info_live', 'info_novideo'):
            info = json.loads(subprocess.run([tool, 'info', url], stdout=subprocess.PIPE, text=True,
                                             timeout=60).stdout)
            video = [(v['fourcc'], v['width'], v['height']) for v in info['video']]
            if video != [('AVC1', 320, 240)] or len(info['audio']) != 1:
                fail('info: %s' % info)
            seen = open(log).read()
            if 'REQUEST PLAY' not in seen or 'REQUEST TEARDOWN' not in seen:
                fail('no PLAY and TEARDOWN:\n' + seen)
            print('ok: %s' % info)
            return 0
        if case == 'login_refused':
            for command in ('info', 'play'):
                done = subprocess.run([tool, command, url], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      text=True, timeout=60)
                print(done.stderr)
                if done.returncode != 1 or AUTHORIZATION_FAILED not in done.stderr:
                    fail('%s: exit %d, stderr:\n%s' % (command, done.returncode, done.stderr))
                check_login_hidden(done.stdout + done.stderr, login)
            print('ok: refused, the password not shown')
            return 0
        if case == 'mjpeg':
            info = json.loads(subprocess.run([tool, 'info', url], stdout=subprocess.PIPE, text=True,
                                             timeout=60).stdout)
            if [v['fourcc'] for v in info['video']] != ['RTPJ'] or len(info['audio']) != 1:
                fail('info: %s' % info)
        wav, y4m = os.path.join(work, 'out.wav'), os.path.join(work, 'out.y4m')
        command = [tool, 'play', url, '--timeout', '120']
        if sig is not None:
            command += ['--wav', wav] + (['--y4m', y4m] if case != 'mjpeg' else [])
        play = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        err = []
        reader = threading.Thread(target=lambda: err.append(play.stderr.read()), daemon=True)
        reader.start()
        out = []
        if sig is not None:
            # Playing, past a second: then the signal.
            for line in play.stdout:
                out.append(line)
                m = re.search(r'state=7 pos=(\d+)', line)
                if m and int(m.group(1)) > 1000:
                    break
            if play.poll() is not None:
                fail('the play ended before the signal:\n' + ''.join(out))
            play.send_signal(sig)
        out.append(play.stdout.read())
        status = play.wait(timeout=60)
        reader.join(10)
        err = ''.join(err)
        print(err)
        seen = open(log).read()
        if sig is None:
            if status != 1 or UNSUPPORTED_VIDEO not in err or 'Unsupported video codec' not in err.splitlines()[-1]:
                fail('exit %d, stderr:\n%s' % (status, err))
            print('ok: nothing played, the video track named')
            return 0
        expected = 128 + sig
        name = 'SIGINT' if sig == signal.SIGINT else 'SIGTERM'
        if status != expected or ('stopped by ' + name) not in err:
            fail('exit %d (not %d), stderr:\n%s' % (status, expected, err))
        if 'REQUEST TEARDOWN' not in seen:
            fail('no TEARDOWN reached the camera:\n' + seen[-2000:])
        check_login_hidden(''.join(out) + err, login)
        left = [f for f in os.listdir(work) if f not in ('camera.log', 'out.wav', 'out.y4m')]
        if left:
            fail('left behind: %s' % left)
        frames = check_wav(wav)
        if case == 'mjpeg' and UNSUPPORTED_VIDEO not in err:
            fail('the Motion JPEG track is not named:\n' + err)
        if os.path.exists(y4m):
            pictures = open(y4m, 'rb').read().count(b'FRAME')
            if pictures == 0:
                fail('no picture in the Y4M file')
            print('%d pictures' % pictures)
        print('ok: exit %d, TEARDOWN sent, %d frames of sound in a whole WAV file' % (status, frames))
        return 0
    finally:
        camera.kill()
        camera.wait()


if __name__ == '__main__':
    sys.exit(main())
