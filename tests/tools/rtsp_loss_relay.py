#!/usr/bin/python3
"""A relay between an RTSP client and an RTSP server on 127.0.0.1 that loses a share of
one kind of track's RTP packets over UDP, for tests of playback through lost packets.

    rtsp_loss_relay.py SERVER_PORT --drop-audio PERCENT [--drop-video PERCENT]
                       [--seed N] [--log FILE]

Prints "PORT <n>" once it listens, and relays every RTSP connection to SERVER_PORT. A
SETUP's client ports are replaced by a pair of the relay's own, whose datagrams (RTP and
RTCP from the server) are passed on to the client's ports; the client's own datagrams go
to the server directly. An RTCP BYE that comes for one track is passed on to every
track's client port (GStreamer's server says goodbye on one track only), in the name of
that track's sender, so that the client learns of the end on each track alike. Which
track a SETUP is for comes from the DESCRIBE reply's media sections and their controls. Of each track's RTP packets a share is dropped, chosen by a
random generator seeded with --seed (the same packets for the same stream). LOG gets a
line "<kind> sent=<packets> dropped=<packets> first=<timestamp> last=<timestamp>" per
track (the RTP timestamps of the first and the last packet passed on), rewritten after
every packet. The module's Relay class does the same inside a Python program, where its
tracks hold these counts.
"""
import argparse
import os
import random
import re
import socket
import sys
import threading


class Track:
    def __init__(self, kind, share, seed):
        self.kind = kind
        self.share = share
        self.random = random.Random(seed)
        self.sent = 0
        self.dropped = 0
        self.first = None
        self.last = None
        self.ssrc = bytes(4)    # of the RTP passed on last

    def keep(self, packet):
        """Whether this RTP packet is passed on; counts it either way."""
        if len(packet) < 12:
            return True
        self.sent += 1
        if self.random.random() * 100 < self.share:
            self.dropped += 1
            return False
        timestamp = int.from_bytes(packet[4:8], "big")
        if self.first is None:
            self.first = timestamp
        self.last = timestamp
        return True


class Relay:
    def __init__(self, server_port, shares, seed=1, log=None):
        self.server_port = server_port
        self.shares = shares  # kind ("audio", "video") -> percent
        self.seed = seed
        self.log = log
        self.tracks = []
        self.lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def counts(self, kind):
        """The first track of the kind, or None."""
        with self.lock:
            return next((t for t in self.tracks if t.kind == kind), None)

    def write_log(self):
        with self.lock:
            lines = ["%s sent=%d dropped=%d first=%s last=%s\n" % (t.kind, t.sent, t.dropped, t.first, t.last)
                     for t in self.tracks]
            with open(self.log + ".tmp", "w") as f:
                f.writelines(lines)
            os.replace(self.log + ".tmp", self.log)

    def accept(self):
        while True:
            client, _ = self.listener.accept()
            try:
                server = socket.create_connection(("127.0.0.1", self.server_port))
            except OSError:
                client.close()
                continue
            Connection(self, client, server)


def read_message(sock, buffer):
    """One RTSP message (or an interleaved '$' frame) from sock: (bytes, rest), or None."""
    while True:
        if buffer[:1] == b"$" and len(buffer) >= 4:
            n = 4 + (buffer[2] << 8 | buffer[3])
            if len(buffer) >= n:
                return buffer[:n], buffer[n:]
        else:
            end = buffer.find(b"\r\n\r\n")
            if end >= 0:
                head = buffer[:end + 4]
                m = re.search(rb"(?im)^content-length:\s*(\d+)", head)
                n = end + 4 + (int(m.group(1)) if m else 0)
                if len(buffer) >= n:
                    return buffer[:n], buffer[n:]
        data = sock.recv(65536)
        if not data:
            return None
        buffer += data


def bye(ssrc):
    """An RTCP BYE packet (version 2) for one source."""
    return bytes([0x81, 203, 0, 1]) + ssrc


def has_bye(packet):
    """Whether a compound RTCP packet holds a BYE."""
    at = 0
    while at + 4 <= len(packet):
        if packet[at + 1] == 203:
            return True
        at += ((packet[at + 2] << 8 | packet[at + 3]) + 1) * 4
    return False


class Connection:
    def __init__(self, relay, client, server):
        self.relay = relay
        self.client = client
        self.server = server
        self.controls = []      # (control, kind) from the description
        self.ports = {}         # relay's "a-b" -> client's "a-b"
        self.rtcp = []          # (relay's RTCP socket, client's RTCP port, Track) per track
        threading.Thread(target=self.client_to_server, daemon=True).start()
        threading.Thread(target=self.server_to_client, daemon=True).start()

    def kind_of(self, url):
        for control, kind in self.controls:
            if url.endswith(control):
                return kind
        return None

    def client_to_server(self):
        buffer = b""
        try:
            while True:
                got = read_message(self.client, buffer)
                if not got:
                    break
                message, buffer = got
                first = message.split(b"\r\n", 1)[0]
                if first.startswith(b"SETUP "):
                    message = self.setup(message, first.split()[1].decode())
                self.server.sendall(message)
        except OSError:
            pass
        for s in (self.server, self.client):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def setup(self, message, url):
        m = re.search(rb"client_port=(\d+)-(\d+)", message)
        if not m:
            return message
        kind = self.kind_of(url)
        track = Track(kind or "other", self.relay.shares.get(kind, 0), self.relay.seed)
        with self.relay.lock:
            self.relay.tracks.append(track)
        rtp, rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM), socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rtp.bind(("127.0.0.1", 0))
        rtcp.bind(("127.0.0.1", 0))
        client_rtp, client_rtcp = int(m.group(1)), int(m.group(2))
        threading.Thread(target=self.forward, args=(rtp, client_rtp, track), daemon=True).start()
        self.rtcp.append((rtcp, client_rtcp, track))
        threading.Thread(target=self.forward, args=(rtcp, client_rtcp, None), daemon=True).start()
        ours = "%d-%d" % (rtp.getsockname()[1], rtcp.getsockname()[1])
        self.ports[ours] = "%d-%d" % (client_rtp, client_rtcp)
        return message[:m.start()] + b"client_port=" + ours.encode() + message[m.end():]

    def forward(self, sock, port, track):
        while True:
            try:
                packet = sock.recv(65536)
            except ConnectionRefusedError:
                continue  # a port the client closed answered an earlier datagram
            except OSError:
                return
            if track is not None:
                keep = track.keep(packet)
                if len(packet) >= 12:
                    track.ssrc = packet[8:12]
                if self.relay.log:
                    self.relay.write_log()
                if not keep:
                    continue
            try:
                sock.sendto(packet, ("127.0.0.1", port))
                if track is None and has_bye(packet):
                    for other, other_port, other_track in self.rtcp:
                        if other_port != port:
                            other.sendto(bye(other_track.ssrc), ("127.0.0.1", other_port))
            except OSError:
                pass

    def server_to_client(self):
        buffer = b""
        try:
            while True:
                got = read_message(self.server, buffer)
                if not got:
                    break
                message, buffer = got
                if b"\r\n\r\nv=0" in message:
                    self.describe(message)
                for ours, theirs in self.ports.items():
                    message = message.replace(("client_port=" + ours).encode(), ("client_port=" + theirs).encode())
                self.client.sendall(message)
        except OSError:
            pass
        for s in (self.server, self.client):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def describe(self, message):
        body = message.split(b"\r\n\r\n", 1)[1].decode(errors="replace")
        kind = None
        for line in body.splitlines():
            if line.startswith("m="):
                kind = line[2:].split()[0]
            elif line.startswith("a=control:") and kind:
                self.controls.append((line[len("a=control:"):].strip(), kind))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server_port", type=int)
    parser.add_argument("--drop-audio", type=float, default=0)
    parser.add_argument("--drop-video", type=float, default=0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--log")
    args = parser.parse_args()
    relay = Relay(args.server_port, {"audio": args.drop_audio, "video": args.drop_video}, args.seed, args.log)
    print("PORT %d" % relay.port, flush=True)
    threading.Event().wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
