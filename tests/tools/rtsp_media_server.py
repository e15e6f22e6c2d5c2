#!/usr/bin/python3
"""A scripted RTSP server with real media, for the tests of how a network session ends.

    rtsp_media_server.py LOG    prints "PORT <n>", serves until killed

The media: 64x48 H.264 (25 pictures a second, a key picture every second) and stereo
AAC at 44.1 kHz, 6 s of each, encoded and packetised once by GStreamer (rtph264pay,
rtpmp4gpay) before the port is printed, and sent paced at their time stamps over UDP
or interleaved on the control connection, as the client's SETUP asks. The description
announces 800 kbit/s for the pictures (a second's worth is 100,000 bytes) and 128 kbit/s
for the sound, and a range of 6 s.

The first word of the URL's path names the scenario of that session; it acts once 2 s of
media have been sent:
  die         the control connection is closed and nothing more is sent (a server that
              was killed)
  reset       the same, but the connection is reset (RST)
  quiet-SIZE  one last video packet of SIZE bytes (RTP header included; a filler unit)
              is sent, then no more RTP and no RTCP BYE; requests are still answered
  anything else: the whole 6 s are sent
LOG gets "<scenario> REQUEST <line>" for each request, and "<scenario> GONE <ms>" or
"<scenario> QUIET <ms> <bytes>" when the scenario acts, with the media time sent so far
and the size of the last packet ("<scenario> END <ms>" once all was sent); each of
these ends with "at=<seconds since 1970>".
"""
import socket
import struct
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

from rtsp_wire import Packet, Splitter, interleaved, listen  # noqa: E402

SESSION = "4d3c2b1a"
SECONDS = 6
VIDEO = ("videotestsrc num-buffers=%d pattern=ball ! video/x-raw,width=64,height=48,framerate=25/1 ! "
         "x264enc speed-preset=ultrafast tune=zerolatency key-int-max=25 ! video/x-h264,profile=baseline ! "
         "rtph264pay pt=96 mtu=1400 config-interval=-1" % (SECONDS * 25))
AUDIO = ("audiotestsrc num-buffers=%d samplesperbuffer=1024 wave=sine ! audio/x-raw,rate=44100,channels=2 ! "
         "avenc_aac ! aacparse ! rtpmp4gpay pt=97" % (SECONDS * 44100 // 1024))


def packets_of(launch):
    """(RTP packets, caps of the payloader's output) of a pipeline run to its end."""
    pipeline = Gst.parse_launch(launch + " ! appsink name=sink sync=false")
    sink = pipeline.get_by_name("sink")
    pipeline.set_state(Gst.State.PLAYING)
    packets = []
    caps = None
    while True:
        sample = sink.emit("pull-sample")
        if sample is None:
            break
        caps = sample.get_caps()
        buffer = sample.get_buffer()
        packets.append(buffer.extract_dup(0, buffer.get_size()))
    pipeline.set_state(Gst.State.NULL)
    return packets, caps.get_structure(0)


def header(packet):
    """(sequence number, time stamp, SSRC) of an RTP packet."""
    _, _, seq, ts, ssrc = struct.unpack(">BBHII", packet[:12])
    return seq, ts, ssrc


AFTER_MS = 2000


class Track:
    """The packets of one medium; shared by every session."""

    def __init__(self, index, packets, caps, clock):
        self.index = index
        self.packets = packets
        self.caps = caps
        self.clock = clock
        self.seq, self.ts, self.ssrc = header(packets[0])

    def at_ms(self, packet):
        return ((header(packet)[1] - self.ts) & 0xFFFFFFFF) * 1000 // self.clock


def make_tracks():
    Gst.init(None)
    video, vcaps = packets_of(VIDEO)
    audio, acaps = packets_of(AUDIO)
    return [Track(0, video, vcaps, 90000), Track(1, audio, acaps, 44100)]


def sdp_text(tracks):
    v, a = tracks[0].caps, tracks[1].caps
    return ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=media\r\nt=0 0\r\na=control:*\r\n"
            "a=range:npt=0-%d.000\r\n"
            "m=video 0 RTP/AVP 96\r\nb=AS:800\r\na=rtpmap:96 H264/90000\r\na=framerate:25\r\n"
            "a=fmtp:96 packetization-mode=1;profile-level-id=%s;sprop-parameter-sets=%s\r\n"
            "a=control:trackID=0\r\n"
            "m=audio 0 RTP/AVP 97\r\nb=AS:128\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\n"
            "a=fmtp:97 streamtype=5;profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;"
            "indexdeltalength=3;config=%s\r\na=control:trackID=1\r\n"
            % (SECONDS, v.get_string("profile-level-id"), v.get_string("sprop-parameter-sets"),
               a.get_string("config")))


class Session:
    """One control connection and the scenario its URL names."""

    def __init__(self, server, conn):
        self.server = server
        self.conn = conn
        self.scenario = "-"
        self.lock = threading.Lock()
        self.playing = threading.Event()
        self.gone = threading.Event()
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        self.rtcp = []                      # our RTCP sockets (UDP), kept open
        self.channels = [None, None]        # interleaved RTP channel per track
        self.targets = [None, None]         # the client's RTP address per track (UDP)
        self.next_video = (server.tracks[0].seq, server.tracks[0].ts)

    def log(self, text):
        self.server.log("%s %s" % (self.scenario, text))

    def send(self, data):
        with self.lock:
            self.conn.sendall(data)

    def send_rtp(self, index, packet):
        if self.targets[index]:
            self.udp.sendto(packet, self.targets[index])
        elif self.channels[index] is not None:
            self.send(interleaved(packet, self.channels[index]))

    def act(self, media_ms):
        """What the scenario does once its time has come."""
        if self.scenario in ("die", "reset"):
            self.log("GONE %d at=%.3f" % (media_ms, time.time()))
            self.gone.set()
            # Wakes the receiving loop, which closes the connection.
            self.conn.shutdown(socket.SHUT_RD)
        elif self.scenario.startswith("quiet-"):
            size = max(int(self.scenario[6:]), 14)
            seq, ts = self.next_video
            # A filler unit one picture after the last one sent: nothing for a decoder.
            filler = struct.pack(">BBHII", 0x80, 0x80 | 96, seq & 0xFFFF, ts & 0xFFFFFFFF,
                                 self.server.tracks[0].ssrc) + b"\x0c" + b"\xff" * (size - 13)
            self.send_rtp(0, filler)
            self.log("QUIET %d %d at=%.3f" % (media_ms, len(filler), time.time()))

    def stream(self):
        self.playing.wait()
        tracks = self.server.tracks
        acts = self.scenario in ("die", "reset") or self.scenario.startswith("quiet-")
        queue = sorted((t.at_ms(p), t.index, i) for t in tracks for i, p in enumerate(t.packets))
        start = time.monotonic()
        for at, index, i in queue:
            if self.gone.is_set():
                return
            if acts and at >= AFTER_MS:
                self.act(at)
                return
            wait = start + at / 1000.0 - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            packet = tracks[index].packets[i]
            if index == 0:
                seq, ts, _ = header(packet)
                self.next_video = (seq + 1, ts + 3600)
            try:
                self.send_rtp(index, packet)
            except OSError:
                return
        self.log("END %d at=%.3f" % (queue[-1][0], time.time()))

    def reply(self, method, url, headers):
        tracks = self.server.tracks
        base = "RTSP/1.0 200 OK\r\nCSeq: %s\r\n" % headers.get("cseq", "")
        if method == "OPTIONS":
            return base + "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE, GET_PARAMETER\r\n\r\n"
        if method == "DESCRIBE":
            sdp = sdp_text(tracks)
            return (base + "Content-Type: application/sdp\r\nContent-Base: %s/\r\nContent-Length: %d\r\n\r\n%s"
                    % (url.rstrip("/"), len(sdp), sdp))
        if method == "SETUP":
            index = 1 if url.rstrip("/").endswith("trackID=1") else 0
            ssrc = tracks[index].ssrc
            transport = headers.get("transport", "")
            if "interleaved=" in transport:
                pair = transport.split("interleaved=")[1].split(";")[0]
                self.channels[index] = int(pair.split("-")[0])
                answer = "RTP/AVP/TCP;unicast;interleaved=%s;ssrc=%08X" % (pair, ssrc)
            else:
                ports = transport.split("client_port=")[1].split(";")[0].split("-")
                self.targets[index] = ("127.0.0.1", int(ports[0]))
                rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                rtcp.bind(("127.0.0.1", 0))
                self.rtcp.append(rtcp)
                answer = "RTP/AVP;unicast;client_port=%s-%s;server_port=%d-%d;ssrc=%08X" % (
                    ports[0], ports[-1], self.udp.getsockname()[1], rtcp.getsockname()[1], ssrc)
            return base + "Session: %s;timeout=60\r\nTransport: %s\r\n\r\n" % (SESSION, answer)
        if method == "PLAY":
            self.playing.set()
            base_url = url.rstrip("/")
            info = ",".join("url=%s/trackID=%d;seq=%d;rtptime=%d" % (base_url, t.index, t.seq, t.ts) for t in tracks)
            return base + "Session: %s\r\nRange: npt=0.000-\r\nRTP-Info: %s\r\n\r\n" % (SESSION, info)
        if method in ("PAUSE", "TEARDOWN", "GET_PARAMETER", "SET_PARAMETER"):
            return base + "Session: %s\r\n\r\n" % SESSION
        return "RTSP/1.0 405 Method Not Allowed\r\nCSeq: %s\r\n\r\n" % headers.get("cseq", "")

    def run(self):
        threading.Thread(target=self.stream, daemon=True).start()
        splitter = Splitter()
        try:
            while not self.gone.is_set():
                data = self.conn.recv(65536)
                if not data:
                    break
                for item in splitter.feed(data):
                    if isinstance(item, Packet) or item.lines[0].startswith("RTSP/"):
                        continue
                    method, url = item.lines[0].split(" ")[:2]
                    if self.scenario == "-":
                        path = url.split("/", 3)[3] if url.count("/") >= 3 else ""
                        self.scenario = path.split("/")[0] or "-"
                    self.log("REQUEST %s" % item.lines[0])
                    self.send(self.reply(method, url, item.headers).encode("latin-1"))
        except OSError:
            pass
        self.gone.set()
        with self.lock:
            if self.scenario == "reset":
                self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.conn.close()


class Server:
    def __init__(self, log_path):
        self.log_file = open(log_path, "w", buffering=1)
        self.log_lock = threading.Lock()
        self.tracks = make_tracks()

    def log(self, text):
        with self.log_lock:
            self.log_file.write(text + "\n")

    def serve(self):
        listener = listen(16)
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=Session(self, conn).run, daemon=True).start()


def main():
    Server(sys.argv[1]).serve()
    return 0


if __name__ == "__main__":
    sys.exit(main())
