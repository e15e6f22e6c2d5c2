#!/usr/bin/env python3
"""The engine beside FFmpeg on a real slow device: describing, the first picture and a
seek to 80 % of recordings served by slowcard (../shared/tools/slowcard, a FUSE file
system that charges each request its latency and size), each the median of cold runs
(the file system is mounted afresh for every run, so the page cache holds nothing).

  card_reader_compare.py --slowcard PATH/slowcard --mediatool PATH/mediatool \
      [--lat-us 1500] [--mbps 30] [--runs 3] FILE...

Ours: `mediatool info FILE`; `mediatool play FILE` (and `--start MS`) until the player
says it plays (state 7). FFmpeg's: `ffprobe -show_format -show_streams FILE`; `ffmpeg -i
FILE -frames:v 1 -f null -` (and `-ss S` before -i). Prints one Markdown row per file:
seconds, then requests and MB the device served (medians).

  card_reader_compare.py --play FILE ... plays FILE whole instead and prints the play
time, the device requests and the pauses over 100 ms of each run (the position falling
behind the clock while the player plays).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

PLAYING = 7


class Card:
    """One mount of slowcard over a file's folder, with its request log."""

    def __init__(self, args, folder):
        self.args, self.folder = args, folder
        self.mount = tempfile.mkdtemp(prefix="card_")
        self.log = self.mount + ".log"
        self.proc = None

    def __enter__(self):
        if os.path.exists(self.log):
            os.unlink(self.log)
        env = dict(os.environ, SLOWCARD_LAT_US=str(self.args.lat_us), SLOWCARD_MBPS=str(self.args.mbps),
                   SLOWCARD_LOG=self.log)
        self.proc = subprocess.Popen([self.args.slowcard, self.folder, self.mount, "-f"], env=env)
        for _ in range(500):
            if os.path.ismount(self.mount):
                break
            time.sleep(0.01)
        else:
            raise RuntimeError("slowcard did not mount")
        # Listing the folder costs a request of its own: done before the work, not counted.
        os.listdir(self.mount)
        self.skip = self.requests()[0]
        return self

    def requests(self):
        count, size = 0, 0
        if os.path.exists(self.log):
            with open(self.log) as f:
                for line in f:
                    parts = line.split()
                    if len(parts) >= 4 and parts[1] == "read":
                        count += 1
                        size += int(parts[3])
        return count, size

    def counted(self):
        count, size = self.requests()
        return count - self.skip, size

    def __exit__(self, *exc):
        subprocess.run(["fusermount3", "-u", self.mount], check=False)
        self.proc.wait(timeout=10)
        os.rmdir(self.mount)
        if os.path.exists(self.log):
            os.unlink(self.log)


def timed(cmd, until_playing=False, timeout=120):
    """Seconds until cmd exits (or, until_playing, until it prints a state=7 line)."""
    start = time.monotonic()
    if not until_playing:
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout, check=False)
        return time.monotonic() - start
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        for line in proc.stdout:
            if f" state={PLAYING} " in line:
                return time.monotonic() - start
            if time.monotonic() - start > timeout:
                break
        return float("nan")
    finally:
        proc.kill()
        proc.wait()


def duration_s(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    return float(json.loads(out)["format"]["duration"])


def measure(args, path, make_cmd, until_playing=False):
    times, requests, sizes = [], [], []
    for _ in range(args.runs):
        with Card(args, os.path.dirname(os.path.abspath(path))) as card:
            target = os.path.join(card.mount, os.path.basename(path))
            times.append(timed(make_cmd(target), until_playing))
            count, size = card.counted()
            requests.append(count)
            sizes.append(size)
    return statistics.median(times), statistics.median(requests), statistics.median(sizes) / 1e6


def compare(args, path):
    seek_s = duration_s(path) * 0.8
    mt = args.mediatool
    work = {
        "ours_describe": (lambda f: [mt, "info", f], False),
        "ours_first": (lambda f: [mt, "play", f], True),
        "ours_seek": (lambda f: [mt, "play", f, "--start", str(int(seek_s * 1000))], True),
        "ff_describe": (lambda f: ["ffprobe", "-v", "error", "-show_format", "-show_streams", f], False),
        "ff_first": (lambda f: ["ffmpeg", "-v", "error", "-i", f, "-frames:v", "1", "-f", "null", "-"], False),
        "ff_seek": (lambda f: ["ffmpeg", "-v", "error", "-ss", f"{seek_s:.3f}", "-i", f, "-frames:v", "1", "-f",
                               "null", "-"], False),
    }
    r = {name: measure(args, path, cmd, playing) for name, (cmd, playing) in work.items()}
    size_mb = os.path.getsize(path) / 1e6

    def cell(a, b):
        return f"{r[a][0]:.2f} / {r[b][0]:.2f}"

    def reads(prefix):
        return " / ".join(f"{r[prefix + w][1]:.0f}, {r[prefix + w][2]:.1f}" for w in ("describe", "first", "seek"))

    print(f"| {os.path.basename(path)} ({size_mb:,.0f} MB) | {cell('ours_describe', 'ff_describe')} | "
          f"{cell('ours_first', 'ff_first')} | {cell('ours_seek', 'ff_seek')} | {reads('ours_')} | {reads('ff_')} |",
          flush=True)


def play(args, path):
    for _ in range(args.runs):
        with Card(args, os.path.dirname(os.path.abspath(path))) as card:
            target = os.path.join(card.mount, os.path.basename(path))
            start = time.monotonic()
            proc = subprocess.run([args.mediatool, "play", target, "--timeout", "600"], capture_output=True,
                                  text=True, check=False)
            took = time.monotonic() - start
            pauses = stalls(proc.stdout)
            count, size = card.counted()
            long = [p for p in pauses if p > 100]
            print(f"{os.path.basename(path)}: played in {took:.1f} s, exit {proc.returncode}, {count} requests, "
                  f"{size / 1e6:.1f} MB, {len(long)} pauses over 100 ms (longest {max(long, default=0)} ms)",
                  flush=True)


def stalls(stdout):
    """The pauses of a playback, in ms, from its tick lines (about every 100 ms): the
    stretches over which the position fell behind the clock, step after step."""
    ticks = []
    for line in stdout.splitlines():
        fields = dict(p.split("=", 1) for p in line.split() if "=" in p)
        if fields.get("event") == "tick" and fields.get("state") == str(PLAYING):
            ticks.append(int(fields["t"]) - int(fields["pos"]))
    pauses, run = [], 0
    for before, after in zip(ticks, ticks[1:]):
        if after - before > 20:
            run += after - before
        else:
            if run:
                pauses.append(run)
            run = 0
    if run:
        pauses.append(run)
    return pauses


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--slowcard", required=True)
    parser.add_argument("--mediatool", required=True)
    parser.add_argument("--lat-us", type=int, default=1500)
    parser.add_argument("--mbps", type=float, default=30)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--play", action="store_true")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if not args.play:
        print("| file | describe s (ours / FFmpeg) | first picture s | seek to 80 % s | "
              "ours: requests, MB (describe / first / seek) | FFmpeg: requests, MB |")
        print("|---|---|---|---|---|---|")
    for path in args.files:
        (play if args.play else compare)(args, path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
