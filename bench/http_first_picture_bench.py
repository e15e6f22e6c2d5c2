#!/usr/bin/env python3
"""Time to the first picture (or sound) of a download still arriving, ours beside FFmpeg's.

Serves streams made here with ffmpeg through tests/tools/http_test_server.py at a fixed
pace ("pace<N>k": N KiB/s from the first byte) and times, from each command's start:

- ours: `mediatool play http://...` until its first picture is in its Y4M output; for a
  file with no pictures (ADTS) until playback starts (the player has read and decoded
  the first sound), and for one whose codecs the engine does not decode (FLV: Sorenson
  H.263 and MP3; MP3; Ogg Vorbis) until the description is done (the state after
  opening);
- FFmpeg: `ffmpeg -i http://... -frames:v 1` (-frames:a 1 without pictures) until it
  exits with its first decoded frame;
- with --before MEDIATOOL, another build's mediatool (say main's) as ours is timed.

Two paces in one run, each with its own streams: "fast" (default 90 MB at 4 MiB/s) and
"slow" (10 MB at 200 KiB/s); --fast-mb and --slow-mb make them smaller on a slow machine.
A command still without its first picture after the download's time and 30 s more is
stopped and shown as ">N". Prints a Markdown table.

    bench/http_first_picture_bench.py build/release/tools/mediatool [--before OTHER] [--work DIR] [--only aac,ogg]

Not a test: the figures depend on the machine and its load.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "tests", "tools", "http_test_server.py")

# name: (file extension, what ours is timed to: picture / playing / described, whether
# the file has pictures, ffmpeg's output options for the streams).
ROWS = [
    ("MP4 moov first", "mp4", "picture", True, ["-c:v", "libx264", "-profile:v", "baseline", "-c:a", "aac",
                                                "-movflags", "faststart"]),
    ("AVI H.264+AAC (idx1 at the end)", "avi", "picture", True, ["-c:v", "libx264", "-profile:v", "baseline",
                                                                 "-c:a", "aac"]),
    ("TS H.264+AAC", "ts", "picture", True, ["-c:v", "libx264", "-profile:v", "baseline", "-c:a", "aac"]),
    ("PS MPEG-4+MP2", "mpg", "picture", True, ["-c:v", "mpeg4", "-c:a", "mp2", "-f", "vob"]),
    ("FLV (description)", "flv", "described", True, ["-c:v", "flv1", "-c:a", "libmp3lame", "-ar", "44100"]),
    ("ADTS AAC (sound)", "aac", "playing", False, ["-c:a", "aac"]),
    ("MP3 (description)", "mp3", "described", False, ["-c:a", "libmp3lame"]),
    ("Ogg Vorbis (description)", "ogg", "described", False, ["-c:a", "libvorbis"]),
]
PACES = [("fast", 4096), ("slow", 200)]


def make_stream(path, ext, has_pictures, options, megabytes):
    """A constant-rate stream of about megabytes MB: 720p pictures at 8 Mbit/s and sound at
    128 kbit/s, or sound alone at 320 kbit/s."""
    bits = megabytes * 8e6
    if has_pictures:
        seconds = bits / 8.2e6
        source = ["-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=44100"]
        rate = ["-b:v", "8M", "-minrate", "8M", "-maxrate", "8M", "-bufsize", "4M", "-g", "50", "-b:a", "128k"]
        if "libx264" in options:
            rate += ["-preset", "ultrafast", "-x264-params", "nal-hrd=cbr", "-pix_fmt", "yuv420p"]
    else:
        seconds = bits / 320e3
        source = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100,aeval=val(0)*0.7+random(0)*0.2"]
        rate = ["-b:a", "320k"] if ext != "ogg" else ["-q:a", "10"]
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + source + ["-t", "%.1f" % seconds] + options + rate +
                   ["-ac", "2", path], check=True)


def start_server(root):
    server = subprocess.Popen([sys.executable, "-u", SERVER, root, "--lifetime", "3600"], stdout=subprocess.PIPE,
                              text=True)
    return server, int(server.stdout.readline().split()[1])


def time_ours(tool, url, shows, work, limit):
    """Seconds until ours shows what `shows` names, or None past limit."""
    y4m = os.path.join(work, "first.y4m")
    for name in os.listdir(work):
        if name.startswith("first.y4m"):
            os.remove(os.path.join(work, name))
    start = time.monotonic()
    child = subprocess.Popen([tool, "play", url, "--y4m", y4m, "--timeout", str(int(limit) + 5)],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    states = []
    threading.Thread(target=lambda: [states.extend(int(s) for s in re.findall(r"state=(\d+)", line))
                                     for line in child.stdout], daemon=True).start()
    found = None
    while time.monotonic() - start < limit and child.poll() is None:
        if shows == "picture":
            # The pictures go to a temporary file beside first.y4m until the play ends.
            done = any(b"FRAME" in open(os.path.join(work, name), "rb").read(1 << 16)
                       for name in os.listdir(work) if name.startswith("first.y4m"))
        elif shows == "playing":
            done = 7 in states
        else:
            done = any(s >= 3 for s in states)
        if done:
            found = time.monotonic() - start
            break
        time.sleep(0.01)
    child.kill()
    child.wait()
    return found


def time_ffmpeg(url, has_pictures, limit):
    start = time.monotonic()
    frames = ["-map", "0:v:0", "-frames:v", "1"] if has_pictures else ["-map", "0:a:0", "-frames:a", "1"]
    try:
        done = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", url] + frames + ["-f", "null", "-"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=limit)
    except subprocess.TimeoutExpired:
        return None
    return time.monotonic() - start if done.returncode == 0 else None


def shown(seconds, limit):
    return "%.2f" % seconds if seconds is not None else ">%d" % limit


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mediatool")
    parser.add_argument("--before", help="another build's mediatool, timed as ours is")
    parser.add_argument("--fast-mb", type=float, default=90)
    parser.add_argument("--slow-mb", type=float, default=10)
    parser.add_argument("--work", help="where the streams are made (kept; reused when there)")
    parser.add_argument("--only", help="the rows of these file extensions only (comma-separated: aac,ogg)")
    args = parser.parse_args()
    only = set(args.only.split(",")) if args.only else None
    work = args.work or tempfile.mkdtemp(prefix="rr_http_bench_")
    os.makedirs(work, exist_ok=True)
    sizes = {"fast": args.fast_mb, "slow": args.slow_mb}
    results = {}
    for pace, kib in PACES:
        root = os.path.join(work, pace)
        os.makedirs(root, exist_ok=True)
        for name, ext, shows, has_pictures, options in ROWS:
            if pace == "fast" and not has_pictures:
                continue  # sound alone at 4 MiB/s would be hours of it
            if only and ext not in only:
                continue
            path = os.path.join(root, "stream." + ext)
            if not os.path.exists(path):
                make_stream(path, ext, has_pictures, options, sizes[pace])
        server, port = start_server(root)
        try:
            for name, ext, shows, has_pictures, _ in ROWS:
                path = os.path.join(root, "stream." + ext)
                if not os.path.exists(path):
                    continue
                size = os.path.getsize(path)
                download = size / 1024 / kib
                limit = download + 30
                url = "http://127.0.0.1:%d/pace%dk/stream.%s" % (port, kib, ext)
                row = results.setdefault(name, {})
                row[pace] = {"size": size, "download": download, "limit": limit,
                             "ours": time_ours(args.mediatool, url, shows, work, limit),
                             "ffmpeg": time_ffmpeg(url, has_pictures, limit)}
                if args.before:
                    row[pace]["before"] = time_ours(args.before, url, shows, work, limit)
                print("%s %s: %s" % (pace, name, row[pace]), file=sys.stderr, flush=True)
        finally:
            server.kill()
            server.wait()
    head = "| container |"
    rule = "|---|"
    for pace, kib in PACES:
        any_row = next((r[pace] for r in results.values() if pace in r), None)
        what = "%.0f MB at %s (download %.1f s)" % (
            any_row["size"] / 1e6 if any_row else 0, "%d KiB/s" % kib if kib < 1024 else "%d MiB/s" % (kib // 1024),
            any_row["download"] if any_row else 0)
        head += (" before %s |" % what if args.before else "") + " ours %s | FFmpeg |" % what
        rule += ("---|" if args.before else "") + "---|---|"
    print(head)
    print(rule)
    for name, _, _, _, _ in ROWS:
        line = "| %s |" % name
        for pace, _ in PACES:
            r = results.get(name, {}).get(pace)
            if not r:
                line += (" - |" if args.before else "") + " - | - |"
                continue
            limit = int(r["limit"])
            if args.before:
                line += " %s |" % shown(r["before"], limit)
            line += " %s | %s |" % (shown(r["ours"], limit), shown(r["ffmpeg"], limit))
        print(line)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
