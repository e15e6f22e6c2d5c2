#!/usr/bin/python3
"""FFmpeg's RTP output and the session description file it writes, for the RTSP reader's
tests of .sdp files as FFmpeg writes them.

    ffmpeg_rtp_sender.py SDP_OUT [--multicast] [--lifetime S]

Makes a 4-s clip (160x96 H.264 baseline, a key picture a second, and stereo AAC at
44.1 kHz, in MP4), then streams it in a loop at its pace as a user would:
    ffmpeg -re -i clip.mp4 -map 0:v -c copy -f rtp rtp://HOST:P
                           -map 0:a -c copy -f rtp rtp://HOST:P+2 -sdp_file SDP_OUT
HOST is 127.0.0.1, or with --multicast a group 239.255.x.y (TTL 0: the datagrams stay
on this host). The description has a media line per track with its port and no
a=control. Prints "PORT P" once the description is written; streams until killed (FFmpeg
dies with this script) or --lifetime ends.
"""
import argparse
import ctypes
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

from udp_ports import free_ports


def die_with_parent():
    """In the child: killed when this script goes, however it goes."""
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sdp")
    parser.add_argument("--multicast", action="store_true")
    parser.add_argument("--lifetime", type=float, default=60)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="rr_ffmpeg_rtp_")
    clip = os.path.join(work, "clip.mp4")
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                    "-f", "lavfi", "-i", "testsrc=size=160x96:rate=25",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "4",
                    "-c:v", "libx264", "-profile:v", "baseline", "-g", "25", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-ac", "2", "-y", clip], check=True, timeout=60)
    port = free_ports()
    host = "239.255.%d.%d" % (random.randint(1, 254), random.randint(1, 254)) if args.multicast else "127.0.0.1"
    query = "?ttl=0" if args.multicast else ""
    if os.path.exists(args.sdp):
        os.unlink(args.sdp)
    sender = subprocess.Popen(
        ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", clip,
         "-t", str(args.lifetime),
         "-map", "0:v", "-c", "copy", "-f", "rtp", "rtp://%s:%d%s" % (host, port, query),
         "-map", "0:a", "-c", "copy", "-f", "rtp", "rtp://%s:%d%s" % (host, port + 2, query),
         "-sdp_file", args.sdp], preexec_fn=die_with_parent)
    # FFmpeg writes the description once both outputs are open, before it streams.
    deadline = time.time() + 30
    while time.time() < deadline and sender.poll() is None:
        text = open(args.sdp).read() if os.path.exists(args.sdp) else ""
        if text.count("m=") == 2 and "a=fmtp:97" in text and text.endswith("\n"):
            break
        time.sleep(0.02)
    os.unlink(clip)
    os.rmdir(work)
    if sender.poll() is not None:
        return 1
    print("PORT %d" % port, flush=True)
    try:
        sender.wait()
    finally:
        sender.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
