"""The wire of the scripted RTSP servers of the tests: RTP packets, their $-framing on
an interleaved channel, and the split of what a control connection receives into whole
RTSP messages and interleaved packets."""

import collections
import socket
import struct

# An RTSP request or response: its head's lines, its headers by lower-case name, and the
# whole message (head and Content-Length body) as received.
Message = collections.namedtuple("Message", "lines headers raw")
# A packet of an interleaved channel.
Packet = collections.namedtuple("Packet", "channel payload")


def listen(backlog=1):
    """A socket listening on 127.0.0.1 at a port of the system's choice, announced on
    stdout as "PORT <n>" (what the tests wait for)."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(backlog)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    return listener


def rtp(seq, ts, ssrc, payload, pt=96, marker=True):
    """An RTP packet without CSRCs or extension."""
    return struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | pt, seq & 0xFFFF, ts & 0xFFFFFFFF, ssrc) + payload


def interleaved(payload, channel=0):
    """A packet framed for an interleaved channel of the control connection."""
    return b"$" + bytes([channel]) + struct.pack(">H", len(payload)) + payload


class Splitter:
    """Collects the bytes of a control connection as they arrive; feed() yields every
    Message and Packet they complete, in order, and keeps a partial one for the next."""

    def __init__(self):
        self.buffer = b""

    def feed(self, data):
        self.buffer += data
        while self.buffer:
            if self.buffer[:1] == b"$":
                if len(self.buffer) < 4:
                    return
                n = struct.unpack(">H", self.buffer[2:4])[0]
                if len(self.buffer) < 4 + n:
                    return
                packet = Packet(self.buffer[1], self.buffer[4:4 + n])
                self.buffer = self.buffer[4 + n:]
                yield packet
                continue
            end = self.buffer.find(b"\r\n\r\n")
            if end < 0:
                return
            lines = self.buffer[:end].decode("latin-1").split("\r\n")
            headers = {h.split(":", 1)[0].lower(): h.split(":", 1)[1].strip() for h in lines[1:] if ":" in h}
            size = end + 4 + int(headers.get("content-length", "0"))
            if len(self.buffer) < size:
                return
            message = Message(lines, headers, self.buffer[:size])
            self.buffer = self.buffer[size:]
            yield message
