#!/usr/bin/python3
"""A scripted RTSP server with one T.140 text track carrying RFC 2198 redundancy, for the
RTSP reader's tests.

    rtsp_text_server.py [LOG]    prints "PORT <n>", serves one client over TCP (interleaved)

After PLAY it sends the text "hello" one character per packet, each packet a redundancy
packet (payload type 100) whose redundant block repeats the previous character; the
fourth packet (the second "l") is never sent, so the fifth must bring it back. Then a
plain T.140 packet (payload type 98) with "!". LOG gets "SENT" once that went out; the
session stays open, as a live camera's does.
"""
import sys
import threading
import time

from rtsp_wire import Packet, Splitter, interleaved, listen, rtp

SESSION = "t140"
SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=text\r\nt=0 0\r\na=control:*\r\n"
       "m=text 0 RTP/AVP 100 98\r\na=rtpmap:98 t140/1000\r\na=rtpmap:100 red/1000\r\n"
       "a=fmtp:100 98/98\r\na=control:trackID=1\r\n")


def red(redundant, primary, offset):
    """One redundant generation (block type 98), then the primary block."""
    header = bytes([0x80 | 98]) + (offset << 10 | len(redundant)).to_bytes(3, "big")
    return header + bytes([98]) + redundant + primary


def packets():
    text = b"hello"
    out = []
    for i, ch in enumerate(text):
        previous = text[i - 1:i] if i else b""
        if i != 3:
            out.append(rtp(1 + i, 1000 + 300 * i, 0x7140, red(previous, bytes([ch]), 300 if i else 0), pt=100,
                           marker=i == 0))
    out.append(rtp(1 + len(text), 1000 + 300 * len(text), 0x7140, b"!", pt=98, marker=False))
    return out


def main():
    conn, _ = listen().accept()
    lock = threading.Lock()

    def send(data):
        with lock:
            conn.sendall(data)

    def streamer():
        for p in packets():
            send(interleaved(p))
            time.sleep(0.02)
        if len(sys.argv) > 1:
            with open(sys.argv[1], "a") as log:
                log.write("SENT\n")

    splitter = Splitter()
    try:
        while True:
            data = conn.recv(4096)
            if not data:
                break
            for item in splitter.feed(data):
                if isinstance(item, Packet):
                    continue
                method = item.lines[0].split(" ")[0]
                reply = "RTSP/1.0 200 OK\r\nCSeq: %s\r\n" % item.headers.get("cseq", "")
                if method == "DESCRIBE":
                    reply += "Content-Type: application/sdp\r\nContent-Base: rtsp://127.0.0.1/text/\r\n"
                    reply += "Content-Length: %d\r\n\r\n%s" % (len(SDP), SDP)
                elif method == "SETUP":
                    reply += "Session: %s\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n" % SESSION
                elif method in ("PLAY", "PAUSE", "TEARDOWN", "GET_PARAMETER"):
                    reply += "Session: %s\r\n\r\n" % SESSION
                else:
                    reply += "\r\n"
                send(reply.encode())
                if method == "PLAY":
                    threading.Thread(target=streamer, daemon=True).start()
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
