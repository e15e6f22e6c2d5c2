#!/usr/bin/python3
"""A scripted RTSP server that plays one named scenario, for the RTSP reader's tests of
server requests, redirections, flow control and hostile servers.

    rtsp_scenario_server.py SCENARIO LOG    prints "PORT <n>", serves until killed

One H.264 track (single NAL unit packets of 6 payload bytes unless a scenario says
otherwise), interleaved over TCP, or over UDP when the client's SETUP asks for it. LOG
gets one line per event: the client's request lines ("REQUEST <line> session=<id>"),
"RESPONSE <cseq> <hex>" for every response the client gives to a request of ours, and
scenario notes.

Scenarios:
  plain          nothing special
  requests       after PLAY: DESCRIBE, SETUP, PLAY, OPTIONS, GET_PARAMETER (with a clock
                 Range), SET_PARAMETER, ANNOUNCE, an unknown method, a request with
                 another Session, then OPTIONS again; each waits up to 3 s for its response
  redirect       DESCRIBE /cam -> 301 /hop, /hop -> 302 /final, /final is served
  loop           every DESCRIBE -> 302 to the same URL
  flow           b=AS:8 (30 s budget 30,000 bytes); 500-byte packets at 40/s while
                 playing; logs "PAUSE queued=<bytes sent since PLAY>" and "PLAY"
  bigframe       '$' frames of 9,997 and 30,000 bytes among the packets
  hugebody       DESCRIBE reply with Content-Length 1,000,000,000 (2,000 bytes follow)
  late           DESCRIBE answered after 7 s (beyond the open time the tests allow)
  clock0         rtpmap clock rate 0
  sprop          a 700-character sprop-parameter-sets
  ssrc           packets 11 on come from another SSRC
  split          every reply sent in 1- to 3-byte segments
  close0..close3 the connection is closed at accept, at DESCRIBE, at SETUP, after PLAY
  udpjunk        UDP: short, empty and malformed datagrams before and among good ones
  silent         every request is answered, but no media is ever sent
  quiet<N>       b=AS:800 (a second's worth is 100,000 bytes); 50 packets, then one of N
                 bytes (RTP header included), then nothing more, no BYE; logs "QUIET"
"""
import binascii
import socket
import struct
import sys
import threading
import time

from rtsp_wire import Packet, Splitter, interleaved, listen, rtp

SESSION = "ab+c$d_9"
SPS_PPS = "Z0LAFdoR7AWoMDA1KAAAAwAIAAADAZR4sXU=,aM48gA=="


def sdp_text(scenario):
    clock = 0 if scenario == "clock0" else 90000
    sprop = SPS_PPS
    if scenario == "sprop":
        sprop = "Z0LAFdoR7AWoMDA1KAAAAwAIAAADAZR4sXU=," + "aM48gA" * 110 + "=="
    # The flow scenario serves a recording (a range): a live source is not paused.
    bandwidth = "b=AS:8\r\na=range:npt=0-600\r\n" if scenario == "flow" else "b=AS:800\r\n" if scenario.startswith("quiet") else ""
    return ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=scenario\r\nt=0 0\r\na=control:*\r\n"
            "m=video 0 RTP/AVP 96\r\n%sa=rtpmap:96 H264/%d\r\na=framerate:10\r\n"
            "a=fmtp:96 packetization-mode=1;profile-level-id=42c015;sprop-parameter-sets=%s\r\n"
            "a=control:trackID=1\r\n" % (bandwidth, clock, sprop))


class Client:
    """One control connection."""

    def __init__(self, server, conn):
        self.server = server
        self.scenario = server.scenario
        self.conn = conn
        self.lock = threading.Lock()
        self.playing = threading.Event()
        self.closed = threading.Event()
        self.responses = {}
        self.response_ready = threading.Condition()
        self.udp_target = None
        self.udp = None

    def log(self, text):
        self.server.log(text)

    def send(self, data):
        with self.lock:
            if self.scenario == "split":
                conn = self.conn
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                for at in range(0, len(data), 2):
                    conn.sendall(data[at:at + 2])
                    time.sleep(0.001)
            else:
                self.conn.sendall(data)

    def send_rtp(self, packet):
        if self.udp_target:
            self.udp.sendto(packet, self.udp_target)
        else:
            self.send(interleaved(packet))

    def stream(self):
        self.playing.wait()
        seq, ts = 1, 90000
        size = 500 if self.scenario == "flow" else 6
        rate = 40 if self.scenario == "flow" else 50
        sent = 0
        if self.scenario == "udpjunk":
            junk = [b"", b"\x80", b"\x80" * 11, struct.pack(">BBHII", 0x8F, 96, 1, 0, 0x1234),
                    struct.pack(">BBHII", 0x90, 96, 1, 0, 0x1234) + b"\x00\x00\x03\xe8",
                    struct.pack(">BBHII", 0xA0, 96, 1, 0, 0x1234) + b"\x65\x00\xff",
                    struct.pack(">BBHII", 0x00, 96, 1, 0, 0x1234) + b"\x65\x00"]
            for j in junk:
                self.send_rtp(j)
        while not self.closed.is_set():
            if not self.playing.is_set():
                time.sleep(0.01)
                continue
            ssrc = 0x5555 if self.scenario == "ssrc" and seq > 10 else 0x1234
            if self.scenario.startswith("quiet") and seq > 50:
                last = int(self.scenario[5:])
                self.send_rtp(rtp(seq, ts, ssrc, b"\x65" + b"\x01" * (last - 13)))
                self.log("QUIET")
                return
            packet = rtp(seq, ts, ssrc, b"\x65" + bytes([seq & 0xFF]) * (size - 1))
            try:
                self.send_rtp(packet)
                if self.scenario == "bigframe" and seq % 5 == 0:
                    for n in (9997, 30000):
                        self.send(interleaved(b"\x00" * n))
                if self.scenario == "udpjunk" and seq % 3 == 0:
                    self.send_rtp(b"\x80\x60")
            except OSError:
                return
            sent += len(packet)
            self.server.sent = sent
            seq += 1
            ts += 9000
            time.sleep(1.0 / rate)

    def ask(self, cseq, text):
        """Sends a request of ours and logs the client's response to it."""
        self.send(text.encode("latin-1"))
        deadline = time.time() + 3
        with self.response_ready:
            while cseq not in self.responses and time.time() < deadline:
                self.response_ready.wait(0.1)
            answer = self.responses.pop(cseq, None)
        self.log("RESPONSE %d %s" % (cseq, binascii.hexlify(answer).decode() if answer else "none"))

    def server_requests(self):
        self.playing.wait()
        time.sleep(0.3)
        url = "rtsp://127.0.0.1/cam"
        sdp = sdp_text("plain")
        requests = [
            (109, "DESCRIBE %s RTSP/1.0\r\nCSeq: 109\r\n\r\n" % url),
            (108, "SETUP %s/trackID=1 RTSP/1.0\r\nCSeq: 108\r\nSession: %s\r\n\r\n" % (url, SESSION)),
            (110, "PLAY %s RTSP/1.0\r\nCSeq: 110\r\nSession: %s\r\n\r\n" % (url, SESSION)),
            (101, "OPTIONS * RTSP/1.0\r\nCSeq: 101\r\n\r\n"),
            (102, "GET_PARAMETER %s RTSP/1.0\r\nCSeq: 102\r\nSession: %s\r\n"
                  "Range: clock=20261212T223344.5Z-\r\n\r\n" % (url, SESSION)),
            (103, "SET_PARAMETER %s RTSP/1.0\r\nCSeq: 103\r\nSession: %s\r\nContent-Type: text/parameters\r\n"
                  "Content-Length: 13\r\n\r\nbarparam: 1\r\n" % (url, SESSION)),
            (104, "ANNOUNCE %s RTSP/1.0\r\nCSeq: 104\r\nSession: %s\r\nContent-Type: application/sdp\r\n"
                  "Content-Length: %d\r\n\r\n%s" % (url, SESSION, len(sdp), sdp)),
            (106, "FROB %s RTSP/1.0\r\nCSeq: 106\r\n\r\n" % url),
            (105, "GET_PARAMETER %s RTSP/1.0\r\nCSeq: 105\r\nSession: other\r\n\r\n" % url),
            (107, "OPTIONS * RTSP/1.0\r\nCSeq: 107\r\nSession: %s\r\n\r\n" % SESSION),
        ]
        for cseq, text in requests:
            self.ask(cseq, text)
        self.log("REQUESTS DONE")

    def reply(self, method, url, headers, cseq):
        scenario = self.scenario
        base = "RTSP/1.0 200 OK\r\nCSeq: %s\r\n" % cseq
        if method == "DESCRIBE":
            path = url.split("/", 3)[3] if url.count("/") >= 3 else ""
            port = self.server.port
            if scenario == "loop":
                return "RTSP/1.0 302 Moved\r\nCSeq: %s\r\nLocation: %s\r\n\r\n" % (cseq, url)
            if scenario == "redirect" and path == "cam":
                return "RTSP/1.0 301 Moved\r\nCSeq: %s\r\nLocation: rtsp://127.0.0.1:%d/hop\r\n\r\n" % (cseq, port)
            if scenario == "redirect" and path == "hop":
                return "RTSP/1.0 302 Moved\r\nCSeq: %s\r\nLocation: rtsp://127.0.0.1:%d/final\r\n\r\n" % (cseq, port)
            sdp = sdp_text(scenario)
            if scenario == "hugebody":
                return base + "Content-Type: application/sdp\r\nContent-Length: 1000000000\r\n\r\n" + "x" * 2000
            if scenario == "late":
                time.sleep(7)
            return (base + "Content-Type: application/sdp\r\nContent-Base: rtsp://127.0.0.1/%s/\r\n"
                    "Content-Length: %d\r\n\r\n%s" % (path, len(sdp), sdp))
        if method == "SETUP":
            transport = headers.get("transport", "")
            if "client_port=" in transport:
                ports = transport.split("client_port=")[1].split(";")[0].split("-")
                self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                self.udp.bind(("127.0.0.1", 0))
                self.udp_target = ("127.0.0.1", int(ports[0]))
                mine = self.udp.getsockname()[1]
                answer = "RTP/AVP;unicast;client_port=%s-%s;server_port=%d-%d;ssrc=00001234" % (
                    ports[0], ports[1], mine, mine + 1)
            else:
                answer = "RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=00001234"
            return base + "Session: %s;timeout=60\r\nTransport: %s\r\n\r\n" % (SESSION, answer)
        if method in ("PLAY", "PAUSE", "TEARDOWN"):
            if method == "PAUSE":
                self.log("PAUSE queued=%d" % self.server.sent)
                self.playing.clear()
            if method == "PLAY":
                if self.server.sent:
                    self.log("PLAY")
                self.server.sent = 0
                self.playing.set()
            return base + "Session: %s\r\n\r\n" % SESSION
        return base + "\r\n"

    def run(self):
        scenario = self.scenario
        if scenario == "close0":
            self.conn.close()
            return
        if scenario != "silent":
            threading.Thread(target=self.stream, daemon=True).start()
        if scenario == "requests":
            threading.Thread(target=self.server_requests, daemon=True).start()
        splitter = Splitter()
        try:
            while True:
                data = self.conn.recv(65536)
                if not data:
                    break
                for item in splitter.feed(data):
                    if isinstance(item, Packet):
                        continue
                    head = item.lines
                    headers = item.headers
                    cseq = headers.get("cseq", "")
                    if head[0].startswith("RTSP/"):
                        with self.response_ready:
                            self.responses[int(cseq)] = item.raw
                            self.response_ready.notify_all()
                        continue
                    method, url = head[0].split(" ")[:2]
                    self.log("REQUEST %s session=%s" % (head[0], headers.get("session", "-")))
                    if (scenario == "close1" and method == "DESCRIBE") or (scenario == "close2" and method == "SETUP"):
                        raise OSError("closed by the scenario")
                    self.send(self.reply(method, url, headers, cseq).encode("latin-1"))
                    if scenario == "close3" and method == "PLAY":
                        time.sleep(0.3)
                        raise OSError("closed by the scenario")
        except OSError:
            pass
        self.closed.set()
        self.conn.close()


class Server:
    def __init__(self, scenario, log_path):
        self.scenario = scenario
        self.log_file = open(log_path, "w", buffering=1)
        self.log_lock = threading.Lock()
        self.sent = 0
        self.port = 0

    def log(self, text):
        with self.log_lock:
            self.log_file.write(text + "\n")

    def serve(self):
        listener = listen(8)
        self.port = listener.getsockname()[1]
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=Client(self, conn).run, daemon=True).start()


def main():
    Server(sys.argv[1], sys.argv[2]).serve()
    return 0


if __name__ == "__main__":
    sys.exit(main())
