#!/usr/bin/env python3
"""Peak memory of `mediatool play` against a live camera that sends faster than real time
(a broken or hostile camera): the scripted camera's pictures (tests/tools/rtsp_camera.py,
tests/data/rtsp/cam.264), video only, sent in a loop with their time stamps going on, as
fast as the connection takes them (interleaved over TCP) or as fast as the sender can
send datagrams (UDP), for the whole play. Also a camera at its own pace (--pace 1) for a
long live session, and a flood whose time stamps stand still (--still: only the byte
bound holds it).

  rtsp_flood_bench.py MEDIATOOL [--seconds 10] [--transport tcp|udp] [--pace 0] [--still] [--ffmpeg]

Prints the peak resident memory (MB) of the tool, the megabytes the camera sent and how
long the play took; --ffmpeg runs `ffmpeg -rtsp_transport tcp|udp -i URL -t S -f null -`
instead of mediatool.
"""
import argparse
import os
import resource
import struct
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'tools'))
import rtsp_camera  # noqa: E402

SENT = [0]


class FloodSession(rtsp_camera.Session):
    pace = 0.0  # 0: as fast as possible; else times real time
    still = False  # the time stamps do not advance

    def stream(self):
        self.playing.wait()
        media = self.server.media
        video = [p for p in media.payloads(1400) if p[1] == 0]
        cycle = len(media.pictures) * 3600
        seq, lap = 0, 0
        start = time.monotonic()
        while not self.gone.is_set():
            for at, _, ts, marker, payload in video:
                if self.pace:
                    wait = start + (lap * len(media.pictures) * 40 + at) / 1000.0 / self.pace - time.monotonic()
                    if wait > 0:
                        time.sleep(wait)
                packet = struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | 96, seq & 0xFFFF,
                                     123456 if self.still else (123456 + ts + lap * cycle) & 0xFFFFFFFF,
                                     0x1A2B3C4D) + payload
                seq += 1
                try:
                    self.send_rtp(0, packet)
                except OSError:
                    if not self.targets[0]:
                        return
                SENT[0] += len(packet)
                if self.gone.is_set():
                    return
            lap += 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('tool')
    parser.add_argument('--seconds', type=int, default=10)
    parser.add_argument('--transport', choices=('tcp', 'udp'), default='tcp')
    parser.add_argument('--pace', type=float, default=0.0)
    parser.add_argument('--still', action='store_true')
    parser.add_argument('--ffmpeg', action='store_true')
    args = parser.parse_args()
    FloodSession.pace = args.pace
    FloodSession.still = args.still
    rtsp_camera.Session = FloodSession
    log = '/tmp/rr_rtsp_flood_%d.log' % os.getpid()
    server = rtsp_camera.Server(os.path.join(ROOT, 'tests', 'data', 'rtsp'), log)
    listener = rtsp_camera.listen(4)
    port = listener.getsockname()[1]

    def serve():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=FloodSession(server, conn).run, daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    path = 'live+videoonly'
    if args.ffmpeg:
        url = 'rtsp://127.0.0.1:%d/%s' % (port, path)
        command = ['ffmpeg', '-v', 'error', '-rtsp_transport', args.transport, '-i', url, '-t', str(args.seconds),
                   '-f', 'null', '-']
    else:
        url = '%s://127.0.0.1:%d/%s' % ('rtspt' if args.transport == 'tcp' else 'rtsp', port, path)
        command = [args.tool, 'play', url, '--timeout', str(args.seconds)]
    began = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=args.seconds * 3 + 60)
    took = time.monotonic() - began
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0
    print('%s %s pace=%s%s: peak %.1f MB, camera sent %.1f MB, %.1f s' % (
        'ffmpeg' if args.ffmpeg else 'mediatool', args.transport, args.pace or 'flood', ' still' if args.still else '', peak, SENT[0] / 1e6, took))
    os.unlink(log)
    return 0


if __name__ == '__main__':
    sys.exit(main())
