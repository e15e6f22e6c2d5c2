#!/usr/bin/python3
"""A scripted RTSP server for the RTSP reader's tests: what GStreamer's server never does.

    rtsp_scripted_server.py LOG    prints "PORT <n>", serves one client over TCP

One H.264 track, interleaved. Its SDP has no range; its Session id holds '+' and '$';
its DESCRIBE reply comes after a reply of another CSeq; its PLAY reply has neither
RTP-Info nor Range; its first PAUSE is answered 500, and only after 5.5 s. RTP starts at
timestamp 3,000,000,000 and a second sender's packets are mixed in. Everything the client
sends is noted in LOG, one line each: the request lines with their Session header, and
"RTCP <types> <ok|bad>" for interleaved RTCP (RR + SDES + APP "bill" checked).
"""
import struct
import sys
import threading
import time

from rtsp_wire import Packet, Splitter, interleaved, listen, rtp

SESSION = "ab+c$d_9"
SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=scripted\r\nt=0 0\r\na=control:*\r\n"
       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:10\r\n"
       "a=fmtp:96 packetization-mode=1;profile-level-id=42c015;sprop-parameter-sets=Z0LAFdoR7AWoMDA1KAAAAwAIAAADAZR4sXU=,aM48gA==\r\n"
       "a=control:trackID=1\r\n")


def check_rtcp(data):
    types = []
    at = 0
    ok = True
    while at + 4 <= len(data):
        size = (struct.unpack(">H", data[at + 2:at + 4])[0] + 1) * 4
        types.append(data[at + 1])
        if data[at + 1] == 201:
            ok &= size == 36 and data[at] == 0x81
        if data[at + 1] == 204:
            ok &= data[at + 8:at + 12] == b"bill" and size == 36
        at += size
    ok &= at == len(data) and types == [201, 202, 204]
    return "RTCP %s %s" % (",".join(map(str, types)), "ok" if ok else "bad")


def main():
    log = open(sys.argv[1], "w", buffering=1)
    conn, _ = listen().accept()
    lock = threading.Lock()
    playing = threading.Event()
    stop = threading.Event()

    def send(data):
        with lock:
            conn.sendall(data)

    def streamer():
        playing.wait()
        seq = 1
        ts = 3000000000
        while not stop.is_set():
            send(interleaved(rtp(seq, ts, 0x1234, b"\x65\x88\x84\x00\x10\x20")))
            intruder = rtp(seq + 500, 7, 0x9999, b"\x65\x00\x00\x00")
            send(interleaved(intruder))
            seq += 1
            ts += 9000
            time.sleep(0.02)

    threading.Thread(target=streamer, daemon=True).start()
    splitter = Splitter()
    pauses = 0
    try:
        while True:
            data = conn.recv(4096)
            if not data:
                break
            for item in splitter.feed(data):
                if isinstance(item, Packet):
                    if item.channel == 1:
                        log.write(check_rtcp(item.payload) + "\n")
                    continue
                head = item.lines
                headers = item.headers
                method = head[0].split(" ")[0]
                cseq = headers.get("cseq", "")
                log.write("%s session=%s\n" % (head[0], headers.get("session", "-")))
                reply = "RTSP/1.0 200 OK\r\nCSeq: %s\r\n" % cseq
                if method == "DESCRIBE":
                    send(("RTSP/1.0 500 Other\r\nCSeq: %d\r\n\r\n" % (int(cseq) + 77)).encode())
                    reply += "Content-Type: application/sdp\r\nContent-Base: rtsp://127.0.0.1/cam/\r\n"
                    reply += "Content-Length: %d\r\n\r\n%s" % (len(SDP), SDP)
                elif method == "SETUP":
                    reply += "Session: %s;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=00001234\r\n\r\n" % SESSION
                elif method in ("PLAY", "PAUSE", "TEARDOWN"):
                    if headers.get("session") != SESSION:
                        reply = "RTSP/1.0 454 Session Not Found\r\nCSeq: %s\r\n\r\n" % cseq
                    elif method == "PAUSE" and pauses == 0:
                        pauses += 1
                        late = "RTSP/1.0 500 Late\r\nCSeq: %s\r\n\r\n" % cseq
                        threading.Timer(5.5, send, [late.encode()]).start()
                        continue
                    else:
                        reply += "Session: %s\r\n\r\n" % SESSION
                    if method == "PLAY":
                        playing.set()
                else:
                    reply += "\r\n"
                send(reply.encode())
    except OSError:
        pass
    stop.set()
    return 0


if __name__ == "__main__":
    sys.exit(main())
