#!/usr/bin/env python3
"""mediatool over HTTP downloads at the pace of a slow network, against the local file.

One table of containers, each served by tests/tools/http_test_server.py at 16 KiB/s:

- a row (CASE is its name): `info` over HTTP prints what it prints for the local file
  (tracks, codecs, durations, every field), fetching the resource once; `play` over HTTP
  ends as the local play does (exit status, last error) with the local file's pictures
  (a picture presented again while the player waits for the download counted once) and
  sound (silence, which the sound device plays wherever it found nothing to play, left
  out).
- cut90_ROW: the download closes after 90 % of the body; stall95_ROW: it goes silent
  after 95 % (the client gives up after its limit). Both end as the local file cut at
  that point does: the same description or error, and the same play result.
- endless: a body without Content-Length that never ends is refused by `info` with the
  engine's status for it, in memory ("httpm://") and in the temporary file ("http://"),
  and nothing is left in the temporary folder. The process's peak memory stays under
  the stated bound plus what a local `info` takes (the program's own) and a little for
  the download's thread and buffers; the temporary file's download holds no body in
  memory at all.

    http_pace_checks.py MEDIATOOL SOURCE_DIR WORK_DIR CASE

Only generous time-outs bound a hang; nothing is timed.
"""
import array
import json
import os
import re
import shutil
import subprocess
import sys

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
# The server's modes for a download cut short, and the share of the body they send.
CUTS = {"cut90": 90, "stall95": 95}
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


def run(args, timeout=180):
    try:
        return subprocess.run([tool] + args, capture_output=True, text=True, timeout=timeout, env=env)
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


def play(source, tag):
    y4m = os.path.join(work, tag + ".y4m")
    wav = os.path.join(work, tag + ".wav")
    p = run(["play", source, "--y4m", y4m, "--wav", wav, "--timeout", "90"])
    # The last event line (lines naming the sound device's gaps follow the events).
    events = [line for line in p.stdout.splitlines() if "event=" in line]
    last = (events or p.stdout.strip().splitlines() or [""])[-1]
    err = re.search(r"err=(0x[0-9a-f]+)", last)
    return {"exit": p.returncode, "err": err.group(1) if err else last,
            "message": status_of(p.stderr) if p.returncode else "",
            "pictures": pictures(y4m), "sound": sound(wav)}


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
    same_play(play(local, "local"), play(url, "remote"), "over " + scheme)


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


server, port = start_server()
try:
    if case == "endless":
        check_endless(port)
    elif case in TABLE:
        check_row(case, port)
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
