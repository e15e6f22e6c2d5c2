#!/usr/bin/env python3
"""mediatool over HTTP downloads at the pace of a slow network, against the local file.

One table of containers, each served by tests/tools/http_test_server.py at 16 KiB/s:

- a row (CASE is its name): `info` over HTTP prints what it prints for the local file
  (tracks, codecs, durations, every field), fetching the resource once; `play` over HTTP
  (fetching it once too, --y4m included) ends as the local play does (exit status, last error) with the local file's pictures
  (a picture presented again while the player waits for the download counted once) and
  sound (silence, which the sound device plays wherever it found nothing to play, left
  out).
- cut90_ROW: the download closes after 90 % of the body; stall95_ROW: it goes silent
  after 95 % (the client gives up after its limit). Both end as the local file cut at
  that point does: the same description or error, and the same play result.
- unsized_slow: a body without Content-Length that takes longer than half a minute to
  arrive (1 KiB/s) plays as the local file does (the open waits for it as long as bytes
  keep coming), and a close during that wait (`--timeout 1`) ends it. resetcut90: a body without Content-Length reset after 90 % is described
  and plays as the local file cut there does.
- interrupted: SIGTERM, SIGINT, SIGHUP, and SIGPIPE (the output read by a reader that
  goes away) end `play` while the download runs, once its temporary file is open (seen
  in /proc): nothing is left in the temporary folder.
- planted_link: with the debug log on, a symbolic link planted as the traffic log
  "http_log.txt" in the temporary folder is not followed: its target stays as it was.
- unanswered_connect: `info` and `play` of a host whose accept queue is full end with
  "No connection" (0x80000046) after the connect time-out, not the system's.
- full_tmp: `play` with the temporary folder full (the process's file size limit, so
  that writes fail as on a full disk) fails with "File write failed" (0x80000013), the
  last status line's err naming it too.
- decode_tools: `decode-video`, `decode-audio` and `samples` over a download still
  arriving (4 KiB/s) wait for its bytes and write what they write for the local file.
- front_ROW: the server sends half the body at once and holds the rest until the client
  has started playing (for a file whose codec the engine does not play, described it):
  playback starts from the front of the download
  (the server lets the rest go only then, and a client that waited for the whole would
  get it cut after the server's limit); what it plays is the local file's.
  front_adts is also stopped (SIGSTOP) for 1.5 s once released: its sound device runs
  dry, and the play's status is read from its status lines, not the sound_gap lines
  after them.
- seek_ROW (the rows with pictures): as front_ROW, with a seek once playing to a time
  whose bytes are held back:
  the server lets them go once the seek was asked for; the seek waits for them and lands
  where the local file's lands (the pictures from the seek on are the local play's).
- cutavi_KIND: the AVI front row's file as a writer leaves it when the power goes (RIFF
  or "movi" size 0, no "idx1", an "idx1" cut off): a start position in it, local and over
  HTTP (64 KiB/s), plays what the intact file plays from there, and seek_avi's seek over
  HTTP lands where the local file's lands.
- endless: a body without Content-Length that never ends is refused by `info` with the
  engine's status for it, in memory ("httpm://") and in the temporary file ("http://"),
  and nothing is left in the temporary folder. The process's peak memory stays under
  the stated bound plus what a local `info` takes (the program's own) and a little for
  the download's thread and buffers; the temporary file's download holds no body in
  memory at all.
- rate_falls: a TS whose rate falls (made here from copies of the committed 4-s TS one
  after another, time stamps moved on, the first four padded with null packets to eight
  times their size: a drive, then a car parked), so that its first megabyte times the
  whole far too short. Over HTTP at 300 KiB/s, a seek to 44 s once playing and a start
  at 42 s land where they land on the local file: every state event after the seek
  (and from the start's first on) tells the landed position, and the start shows the
  local file's pictures.

    http_pace_checks.py MEDIATOOL SOURCE_DIR WORK_DIR CASE

Only generous time-outs bound a hang; nothing is timed.
"""
import array
import concurrent.futures
import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.request

# name: (file in tests/data, scheme). "httpm" downloads into memory, "http" into a
# temporary file.
TABLE = {
    "mp4_index_first": ("mp4/rec_basic.mp4", "http"),
    "mp4_index_last": ("mp4/rec_moov_last.mp4", "http"),
    "avi": ("avi/h264_aac.avi", "http"),
    "asf": ("asf/h264_aac.asf", "http"),
    "ts": ("mpegts/h264_aac.ts", "httpm"),
    "ps": ("mpegps/mpeg4_mp2.mpg", "http"),
    "flv": ("flv/flv1_mp3.flv", "http"),
    "ogg": ("ogg/vorbis_44k.ogg", "httpm"),
    "adts": ("aac/sbr_variants/he1_32m_sines.aac", "http"),
    "mp3": ("rawaudio/info_56k.mp3", "http"),
    "wav": ("wav/s16le.wav", "httpm"),
}
# Files played from the front of their download: name: (file, scheme, the event after
# which the server lets the rest go: "playing", the player has read and decoded the first
# samples and started playing, or "described" for a codec the engine does not play; the
# share of the body sent before it, in %: more than the description reads, and than the
# 64 KiB the player waits for before it describes).
FRONT = {
    "ts": ("http_front/front.ts", "httpm", "playing", 50),
    "ps": ("http_front/front.mpg", "http", "playing", 75),
    "avi": ("http_front/front.avi", "http", "playing", 50),
    "flv": ("http_front/front.flv", "http", "described", 50),
    "adts": ("http_front/front.aac", "http", "playing", 75),
    "mp3": ("http_front/front.mp3", "http", "described", 75),
    "ogg": ("http_front/front.ogg", "http", "described", 50),
}
# The seek of the seek_ cases: to 80 % of the file once the position has reached 200 ms.
SEEK_SHARE = 0.8
# Copies of the AVI front row's file as a writer leaves it when the power goes or its
# process is killed: the RIFF or "movi" size never filled in (0), no "idx1" and neither
# size, or the file cut inside its "idx1".
CUT_AVI = ("riff0", "movi0", "noindex", "idx1cut")
# The start position of the cutavi_ cases, ms.
CUT_AVI_START = 3000
# The server's modes for a download cut short, and the share of the body they send.
CUTS = {"cut90": 90, "stall95": 95, "resetcut90": 90}
UNSIZED_BODY_BOUND = 512 << 20  # bytes; the engine's bound on a body without length
ENDLESS_STATUS = {"httpm": "(0x80000001)", "http": "(0x80000013)"}

tool, src, work, case = sys.argv[1:5]
shutil.rmtree(work, ignore_errors=True)
www = os.path.join(work, "www")
tmp = os.path.join(work, "tmp")
os.makedirs(www)
os.makedirs(tmp)
env = dict(os.environ, TMPDIR=tmp)
requests = os.path.join(work, "requests.txt")


def fail(message):
    print("%s: %s" % (case, message))
    sys.exit(1)


def run(args, timeout=180, run_env=None, preexec_fn=None):
    try:
        return subprocess.run([tool] + args, capture_output=True, text=True, timeout=timeout,
                              env=run_env or env, preexec_fn=preexec_fn)
    except subprocess.TimeoutExpired:
        fail("mediatool %s did not end" % " ".join(args))


def status_of(stderr):
    """The status a failure message names, without the path it names."""
    found = re.findall(r"\(0x[0-9A-Fa-f]{8}\)", stderr)
    return found[-1] if found else stderr.strip()


def info(source):
    p = run(["info", source])
    if p.returncode != 0:
        return ("failed", status_of(p.stderr))
    return ("described", json.loads(p.stdout))


def pictures(name):
    if not os.path.exists(name):
        return []
    shown = open(name, "rb").read().split(b"FRAME\n")[1:]
    return [p for i, p in enumerate(shown) if i == 0 or p != shown[i - 1]]


def sound(name):
    if not os.path.exists(name):
        return []
    pcm = array.array("h", open(name, "rb").read()[44:])
    return [v for v in pcm if v != 0]


def last_status(output):
    """play's last status line (t=... event=...), wherever the lines naming the sound
    device's gaps (sound_gap ...) or snapshots fall; "" when there is none."""
    events = [line.strip() for line in output.splitlines() if " event=" in line]
    return events[-1] if events else ""


def play_record(returncode, stdout, stderr, y4m, wav):
    last = last_status(stdout)
    err = re.search(r"err=(0x[0-9a-f]+)", last)
    # A message about an output names that output's path, which differs between plays.
    stderr = stderr.replace(y4m, "OUT.y4m").replace(wav, "OUT.wav")
    return {"exit": returncode, "err": err.group(1) if err else last,
            "message": status_of(stderr) if returncode else "",
            "pictures": pictures(y4m), "sound": sound(wav), "output": stdout}


def play(source, tag, extra=()):
    y4m = os.path.join(work, tag + ".y4m")
    wav = os.path.join(work, tag + ".wav")
    p = run(["play", source, "--y4m", y4m, "--wav", wav, "--timeout", "120"] + list(extra))
    return play_record(p.returncode, p.stdout, p.stderr, y4m, wav)


def same_play(local, remote, what):
    for key in ("exit", "err", "message"):
        if local[key] != remote[key]:
            fail("%s: play %s %r, the local file's %r" % (what, key, remote[key], local[key]))
    if local["pictures"] != remote["pictures"]:
        fail("%s: %d pictures shown, the local file's %d (or others)" %
             (what, len(remote["pictures"]), len(local["pictures"])))
    if local["sound"] != remote["sound"]:
        fail("%s: %d sound samples played, the local file's %d (or others)" %
             (what, len(remote["sound"]), len(local["sound"])))


def start_server():
    server = subprocess.Popen([sys.executable, "-u", os.path.join(src, "tests/tools/http_test_server.py"), www,
                               "--lifetime", "600", "--request-log", requests],
                              stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    if not line.startswith("PORT "):
        fail("the server gave no port: %r" % line)
    return server, int(line.split()[1])


def requests_made():
    if not os.path.exists(requests):
        return 0
    return len(open(requests).read().splitlines())


def check_row(row, port):
    name, scheme = TABLE[row]
    local = os.path.join(www, os.path.basename(name))
    shutil.copy(os.path.join(src, "tests/data", name), local)
    url = "%s://127.0.0.1:%d/pace16k/%s" % (scheme, port, os.path.basename(name))
    expected = info(local)
    if expected[0] != "described":
        fail("the local info failed: %s" % expected[1])
    before = requests_made()
    got = info(url)
    if got != expected:
        fail("info over %s: %s, the local file's %s" % (scheme, got, expected))
    if requests_made() - before != 1:
        fail("info fetched the resource %d times" % (requests_made() - before))
    before = requests_made()
    remote = play(url, "remote")
    if requests_made() - before != 1:
        fail("play --y4m fetched the resource %d times" % (requests_made() - before))
    same_play(play(local, "local"), remote, "over " + scheme)


def check_unsized_slow(port):
    name, _ = TABLE["mp4_index_first"]
    local = os.path.join(www, os.path.basename(name))
    shutil.copy(os.path.join(src, "tests/data", name), local)
    if os.path.getsize(local) < 32 * 1024:
        fail("the file arrives in less than half a minute")
    url = "http://127.0.0.1:%d/closepace1k/%s" % (port, os.path.basename(name))
    # A close while the open waits for the body ends the wait: the play gives up at its
    # time-out, long before the body (over half a minute) has come.
    p = run(["play", url, "--timeout", "1"], timeout=25)
    if p.returncode == 0 or "did not end within 1 s" not in p.stderr:
        fail("play --timeout 1 during the wait: %d %r" % (p.returncode, p.stderr.strip()))
    same_play(play(local, "local"), play(url, "remote"), "unsized at 1 KiB/s")


def temp_file_open(pid):
    """Whether the process holds a file of the temporary folder open (its name removed)."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            if target.startswith(tmp + "/"):
                return True
    except OSError:
        pass
    return False


def check_interrupted(port):
    name, _ = TABLE["mp4_index_first"]
    shutil.copy(os.path.join(src, "tests/data", name), www)
    url = "http://127.0.0.1:%d/pace1k/%s" % (port, os.path.basename(name))
    for how in ("SIGTERM", "SIGINT", "SIGHUP", "SIGPIPE"):
        child = subprocess.Popen([tool, "play", url, "--timeout", "120"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=env)
        # Progress, not time: the download's file is open before the process is ended.
        deadline = time.monotonic() + 60
        while not temp_file_open(child.pid) and child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        if not temp_file_open(child.pid):
            child.kill()
            child.wait()
            fail("%s: the download's file was never seen open" % how)
        if how == "SIGPIPE":
            child.stdout.close()  # the reader goes away: the next line written raises it
        else:
            child.send_signal(getattr(signal, how))
        try:
            child.wait(timeout=120)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            fail("%s: play did not end" % how)
        if child.stdout and not child.stdout.closed:
            child.stdout.close()
        if os.listdir(tmp):
            fail("%s: left in the temporary folder: %s" % (how, os.listdir(tmp)))
        print("%s: exit %d, the temporary folder empty" % (how, child.returncode))


def check_planted_link(port):
    name, _ = TABLE["mp4_index_first"]
    shutil.copy(os.path.join(src, "tests/data", name), www)
    victim = os.path.join(work, "victim.txt")
    open(victim, "w").write("keep")
    os.symlink(victim, os.path.join(tmp, "http_log.txt"))
    log_env = dict(env, RR_DEBUG_LOG=os.path.join(work, "debug.txt"))
    p = run(["info", "http://127.0.0.1:%d/plain/%s" % (port, os.path.basename(name))], run_env=log_env)
    if p.returncode != 0:
        fail("info failed: " + p.stderr.strip())
    if open(victim).read() != "keep":
        fail("the planted link was followed")
    os.unlink(os.path.join(tmp, "http_log.txt"))


def check_unanswered_connect():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    fillers = []
    for _ in range(4):  # the accept queue is full: a further connect is never answered
        filler = socket.socket()
        filler.setblocking(False)
        try:
            filler.connect(listener.getsockname())
        except BlockingIOError:
            pass
        fillers.append(filler)
    time.sleep(0.2)
    url = "http://127.0.0.1:%d/plain/rec_basic.mp4" % listener.getsockname()[1]
    try:
        # The system's own wait is over two minutes: these bounds are far beyond 5 s.
        for args in (["info", url], ["play", url, "--timeout", "60"]):
            p = run(args, timeout=100)
            if p.returncode == 0 or "(0x80000046)" not in p.stderr:
                fail("%s: %d %r, not No connection" % (args[0], p.returncode, p.stderr.strip()))
    finally:
        for s in fillers + [listener]:
            s.close()


def limit_file_size():
    # Writes beyond 64 KiB fail (EFBIG) as on a full disk, instead of raising SIGXFSZ.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 10, 64 << 10))


def check_full_tmp(port):
    # The source is larger than what the folder takes.
    body = open(os.path.join(src, "tests/data/mp4/rec_basic.mp4"), "rb").read() * 3
    open(os.path.join(www, "big.bin"), "wb").write(body)
    name, _ = TABLE["ts"]
    ts = open(os.path.join(src, "tests/data", name), "rb").read()
    open(os.path.join(www, "big.ts"), "wb").write(ts * (1 + (200 << 10) // len(ts)))
    p = run(["play", "http://127.0.0.1:%d/pace64k/big.ts" % port, "--timeout", "120"], preexec_fn=limit_file_size)
    last = last_status(p.stdout)
    if p.returncode == 0 or "(0x80000013)" not in p.stderr or "err=0x80000013" not in last:
        fail("play into a full folder: %d %r, last line %r" % (p.returncode, p.stderr.strip(), last))


def check_decode_tools(port):
    # MP4 with its index first: described at once, its samples read at the download front.
    name, _ = TABLE["mp4_index_first"]
    local = os.path.join(www, os.path.basename(name))
    shutil.copy(os.path.join(src, "tests/data", name), local)
    url = "http://127.0.0.1:%d/pace4k/%s" % (port, os.path.basename(name))
    for command in (["decode-video", "OUT.yuv"], ["decode-audio", "OUT.pcm"], ["samples", "--kind", "video"],
                    ["samples", "--kind", "audio"]):
        results = []
        for tag, source in (("local", local), ("remote", url)):
            out = os.path.join(work, tag + "_" + command[1]) if command[1].startswith("OUT") else None
            args = [command[0], source] + ([out] if out else command[1:])
            p = run(args)
            results.append((p.returncode, p.stdout, p.stderr.replace(source, "SOURCE"),
                            open(out, "rb").read() if out and os.path.exists(out) else b""))
        if results[0][0] != 0 or results[1] != results[0]:
            fail("%s over HTTP: exit %d %r, the local file's exit %d" %
                 (command[0], results[1][0], results[1][2].strip(), results[0][0]))


def check_cut(mode, row, port):
    name, scheme = TABLE[row]
    body = open(os.path.join(src, "tests/data", name), "rb").read()
    served = os.path.join(www, os.path.basename(name))
    shutil.copy(os.path.join(src, "tests/data", name), served)
    cut = os.path.join(work, "cut_" + os.path.basename(name))
    open(cut, "wb").write(body[:len(body) * CUTS[mode] // 100])
    url = "%s://127.0.0.1:%d/%s/%s" % (scheme, port, mode, os.path.basename(name))
    expected = info(cut)
    got = info(url)
    if got != expected:
        fail("info of the download cut short: %s, the local cut file's %s" % (got, expected))
    same_play(play(cut, "local"), play(url, "remote"), mode)


def play_released(source, tag, shows, release_url, extra=(), stop_s=0):
    """Plays source like play(); once the play has reached what `shows` names (and, with
    a seek, has asked for it), asks the server for release_url. Returns play()'s record and
    whether the release came from the play. With stop_s the process is then stopped for
    that long (SIGSTOP, SIGCONT): its sound device runs dry, which play names in
    sound_gap lines after its status lines."""
    y4m = os.path.join(work, tag + ".y4m")
    wav = os.path.join(work, tag + ".wav")
    child = subprocess.Popen([tool, "play", source, "--y4m", y4m, "--wav", wav, "--timeout", "150"] + list(extra),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(iter(child.stdout.readline, "")), daemon=True)
    reader.start()
    released = False
    want_seek = bool(extra)
    while child.poll() is None and not released:
        states = [int(m) for m in re.findall(r"state=(\d+)", "".join(lines))]
        shown = 7 in states if shows == "playing" else any(s >= 3 for s in states)
        if shown and (not want_seek or 10 in states):
            urllib.request.urlopen(release_url, timeout=30).read()
            released = True
            if stop_s:
                child.send_signal(signal.SIGSTOP)
                time.sleep(stop_s)
                child.send_signal(signal.SIGCONT)
        else:
            time.sleep(0.02)
    try:
        child.wait(timeout=240)
    except subprocess.TimeoutExpired:
        child.kill()
        fail("mediatool play %s did not end" % source)
    reader.join()
    return play_record(child.returncode, "".join(lines), child.stderr.read(), y4m, wav), released


def after_common_front(plain, pictures_shown):
    """The pictures of a play with a seek from where it leaves the plain play's order."""
    n = 0
    while n < len(plain) and n < len(pictures_shown) and plain[n] == pictures_shown[n]:
        n += 1
    return pictures_shown[n:]


def check_front(row, port, seek):
    name, scheme, shows, share = FRONT[row]
    local = os.path.join(www, os.path.basename(name))
    shutil.copy(os.path.join(src, "tests/data", name), local)
    base = os.path.basename(name)
    url = "%s://127.0.0.1:%d/front%d/%s" % (scheme, port, share, base)
    release = "http://127.0.0.1:%d/release/%s" % (port, base)
    if not seek:
        # A play with sound is also stopped for a while once released: its status lines
        # are read as such, with sound_gap lines after them.
        stop_s = 1.5 if row == "adts" else 0
        remote, released = play_released(url, "remote", shows, release, stop_s=stop_s)
        if not released:
            fail("playback did not start from the front of the download")
        if stop_s and "sound_gap " not in remote["output"]:
            fail("the stop left no gap in the sound: %r" % remote["output"][-300:])
        same_play(play(local, "local"), remote, "from the front")
        return
    check_seek(local, url, release, shows)


def check_seek(local, url, release, shows):
    """A seek to SEEK_SHARE of the file asked for while the download is held lands where the
    local file's lands: the same pictures from the seek on, the same ending."""
    described = info(local)
    target = int(described[1]["duration_ms"] * SEEK_SHARE)
    extra = ["--seek", "%d@200" % target]
    plain = play(local, "plain")["pictures"]
    local_seek = play_released(local, "local", shows, "http://127.0.0.1:%d/release/none" % port, extra)[0]
    remote, released = play_released(url, "remote", shows, release, extra)
    if not released:
        fail("the seek was not asked for while the download was held")
    expected = after_common_front(plain, local_seek["pictures"])
    got = after_common_front(plain, remote["pictures"])
    if not expected or len(expected) > len(plain) * (1 - SEEK_SHARE) + 5:
        fail("the local seek showed %d pictures after it (of %d)" % (len(expected), len(plain)))
    if got != expected:
        fail("%d pictures from the seek on, the local file's %d (or others)" % (len(got), len(expected)))
    for key in ("exit", "err"):
        if local_seek[key] != remote[key]:
            fail("seek: play %s %r, the local file's %r" % (key, remote[key], local_seek[key]))


def cut_avi(kind):
    """front.avi as the kind of CUT_AVI leaves it."""
    body = bytearray(open(os.path.join(src, "tests/data", FRONT["avi"][0]), "rb").read())
    movi = body.index(b"movi") - 8
    idx1 = body.index(b"idx1")
    if body[movi:movi + 4] != b"LIST" or body[:4] != b"RIFF":
        fail("front.avi is not laid out as expected")
    if kind == "idx1cut":
        del body[idx1 + (len(body) - idx1) // 2:]
    if kind == "noindex":
        del body[idx1:]
    if kind in ("riff0", "noindex"):
        body[4:8] = bytes(4)
    if kind in ("movi0", "noindex"):
        body[movi + 4:movi + 8] = bytes(4)
    return bytes(body)


def check_cut_avi(kind, port):
    """A start position in the unfinished file, local and over HTTP, plays what the intact
    file plays from there; a seek asked for while its download is held lands where the
    local file's seek lands."""
    intact = os.path.join(www, "intact.avi")
    shutil.copy(os.path.join(src, "tests/data", FRONT["avi"][0]), intact)
    name = "cut_%s.avi" % kind
    local = os.path.join(www, name)
    open(local, "wb").write(cut_avi(kind))
    start = ["--start", str(CUT_AVI_START)]
    expected = play(intact, "intact_start", start)
    whole = play(intact, "intact")
    if expected["exit"] != 0 or not expected["pictures"] or len(expected["pictures"]) >= len(whole["pictures"]):
        fail("the intact file did not play from its start position")
    # At 64 KiB/s: described from the front, the start position waits for the rest.
    for tag, source in (("local", local), ("remote", "http://127.0.0.1:%d/pace64k/%s" % (port, name))):
        same_play(expected, play(source, tag + "_start", start), tag + " start position")
    check_seek(local, "http://127.0.0.1:%d/front%d/%s" % (port, FRONT["avi"][3], name),
               "http://127.0.0.1:%d/release/%s" % (port, name), FRONT["avi"][2])


def peak_memory_kib(args):
    """Runs mediatool; its exit status, error output and peak resident memory (KiB)."""
    with open(os.path.join(work, "err.txt"), "w+") as err:
        child = subprocess.Popen([tool] + args, stdout=subprocess.DEVNULL, stderr=err, env=env)
        _, status, usage = os.wait4(child.pid, 0)
        err.seek(0)
        return os.waitstatus_to_exitcode(status), err.read(), usage.ru_maxrss


def check_endless(port):
    shutil.copy(os.path.join(src, "tests/data/wav/s16le.wav"), www)
    code, message, baseline = peak_memory_kib(["info", os.path.join(www, "s16le.wav")])
    if code != 0:
        fail("the local info failed: " + message)
    for scheme, status in ENDLESS_STATUS.items():
        code, message, peak = peak_memory_kib(["info", "%s://127.0.0.1:%d/endless/s16le.wav" % (scheme, port)])
        if code == 0 or status not in message:
            fail("%s: the endless body gave %d %r, not %s" % (scheme, code, message.strip(), status))
        # What the body may take: the bound in memory (and a little for the download's
        # thread and buffers), nothing much in the temporary file.
        allowed = UNSIZED_BODY_BOUND + (16 << 20) if scheme == "httpm" else UNSIZED_BODY_BOUND // 16
        if (peak - baseline) * 1024 > allowed:
            fail("%s: the endless body took %d KiB at the peak (a local info %d KiB)" % (scheme, peak, baseline))
        if os.listdir(tmp):
            fail("%s: left in the temporary folder: %s" % (scheme, os.listdir(tmp)))
        print("%s: %s, peak %d KiB (a local info %d KiB)" % (scheme, status, peak, baseline))


def restamped(ts, delta):
    """The TS with every PCR, PTS and DTS moved on by delta (90 kHz)."""
    out = bytearray(ts)
    mask = (1 << 33) - 1

    def shift(at):
        value = (out[at] & 0x0E) << 29 | (out[at + 1] << 8 | out[at + 2]) >> 1 << 15 | \
            (out[at + 3] << 8 | out[at + 4]) >> 1
        value = (value + delta) & mask
        out[at] = (out[at] & 0xF1) | (value >> 29 & 0x0E)
        out[at + 1:at + 3] = ((value >> 15 & 0x7FFF) << 1 | 1).to_bytes(2, "big")
        out[at + 3:at + 5] = ((value & 0x7FFF) << 1 | 1).to_bytes(2, "big")

    for at in range(0, len(out) - 187, 188):
        payload = at + 4
        if out[at + 3] & 0x20:
            length = out[at + 4]
            if length >= 7 and out[at + 5] & 0x10:
                base = int.from_bytes(out[at + 6:at + 11], "big") >> 7
                base = (base + delta) & mask
                rest = int.from_bytes(out[at + 6:at + 12], "big") & 0x7FFF
                out[at + 6:at + 12] = (base << 15 | rest).to_bytes(6, "big")
            payload = at + 5 + length
        if out[at + 1] & 0x40 and out[payload:payload + 3] == b"\x00\x00\x01" and out[payload + 3] >= 0xC0:
            flags = out[payload + 7] >> 6
            if flags & 2:
                shift(payload + 9)
            if flags == 3:
                shift(payload + 14)
    return bytes(out)


def check_rate_falls(port):
    clip = open(os.path.join(src, "tests/data/mpegts/h264_aac_4s.ts"), "rb").read()
    null = b"\x47\x1f\xff\x10" + b"\xff" * 184
    parts = []
    for k in range(12):
        copy = restamped(clip, k * 4 * 90000)
        if k < 4:
            copy = b"".join(copy[i:i + 188] + null * 7 for i in range(0, len(copy), 188))
        parts.append(copy)
    local = os.path.join(www, "falls.ts")
    open(local, "wb").write(b"".join(parts))
    url = "http://127.0.0.1:%d/pace300k/falls.ts" % port

    def positions(record, state):
        return [int(m) for m in re.findall(r"event=state state=%d pos=(\d+)" % state, record["output"])]

    # The local and the remote plays of each run side by side.
    def both(tag, extra):
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            here = pool.submit(play, local, tag + "_local", extra)
            there = pool.submit(play, url, tag + "_http", extra)
            return here.result(), there.result()

    here, there = both("seek", ["--seek", "44000@500"])
    landed = positions(here, 5)[-1]
    if landed < 44000:
        fail("the local seek landed at %d" % landed)
    got = positions(there, 5)[-1]
    if got != landed:
        fail("the seek over HTTP landed at %d, the local file's at %d" % (got, landed))
    for state in (6, 7):
        if positions(there, state)[-1] != landed:
            fail("after the seek the state %d event tells %d, landed at %d" %
                 (state, positions(there, state)[-1], landed))
    here, there = both("start", ["--start", "42000"])
    landed = positions(here, 7)[0]
    for state in (3, 5, 6, 7):
        told = positions(there, state)
        if not told or told[0] != landed:
            fail("from the start the state %d event tells %s, landed at %d" % (state, told[:1], landed))
    if there["pictures"] != here["pictures"] or not here["pictures"]:
        fail("from the start %d pictures, the local file's %d (or others)" %
             (len(there["pictures"]), len(here["pictures"])))
    print("rate_falls: seek landed at %d, start at %d" % (got, landed))


CHECKS = {
    "rate_falls": check_rate_falls,
    "unsized_slow": check_unsized_slow,
    "interrupted": check_interrupted,
    "planted_link": check_planted_link,
    "unanswered_connect": lambda port: check_unanswered_connect(),
    "full_tmp": check_full_tmp,
    "decode_tools": check_decode_tools,
}

server, port = start_server()
try:
    if case == "endless":
        check_endless(port)
    elif case in CHECKS:
        CHECKS[case](port)
    elif case in TABLE:
        check_row(case, port)
    elif case.startswith("cutavi_") and case[7:] in CUT_AVI:
        check_cut_avi(case[7:], port)
    elif case.split("_", 1)[0] in ("front", "seek") and case.split("_", 1)[1] in FRONT:
        check_front(case.split("_", 1)[1], port, case.startswith("seek"))
    elif case.split("_", 1)[0] in CUTS and case.split("_", 1)[1] in TABLE:
        check_cut(case.split("_", 1)[0], case.split("_", 1)[1], port)
    else:
        fail("no such case")
    if os.listdir(tmp):
        fail("left in the temporary folder: %s" % os.listdir(tmp))
finally:
    server.kill()
    server.wait()
print("%s: ok" % case)
