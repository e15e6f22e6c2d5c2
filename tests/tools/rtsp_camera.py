#!/usr/bin/python3
"""A scripted loopback camera for the RTSP client's tests: it packetises tests/data/rtsp
(cam.264: 40 H.264 pictures at 25 a second; cam.aac: AAC frames) itself and sends them as
cameras and servers do that depart from the textbook.

    rtsp_camera.py MEDIA_DIR LOG    prints "PORT <n>", serves until killed

The URL's path names what a session does, as words joined by '+' (rtsp://host:port/size=
12000+pause=honour):
  size=N        the largest RTP packet, header included (default 1,400): larger NAL units
                go in FU-A fragments, smaller ones alone
  ssrc=W        what the SETUP reply's Transport says of the SSRC: same (default), other
                (an SSRC the packets do not carry) or none (no ssrc=)
  ssrcchange    from the second key picture (picture 20) on, both tracks come from a new
                SSRC with new sequence numbers and time stamps (a restarted encoder);
                ssrcchange=zero: the new SSRC is 0
  pause=W       PAUSE is honoured (default; PLAY goes on where it stopped), ignore (200,
                but the media keeps coming) or refuse (455)
  live          the description names no range (a camera); else 1.6 s
  bw=N, abw=N   b=AS of the video and of the sound in kbit/s (default 4,000 and 48);
                bw=none: the video has none
  videoonly     no sound track
  novideo       the video track is described and set up, but its packets are never sent
  mjpeg         the video is Motion JPEG (static payload type 26, no rtpmap); its packets
                carry the H.264 data under that type, for a client that is not to read them
  timeout=N     the Session timeout the replies announce (default 60)
  auth=W        requests without the Basic login admin:12345 are answered 401 offering
                basic (that login), or digest only
  speed=N       media sent at N times its pace (default 1)
  repeat=N      the media sent N times in a row, time stamps and sequence numbers going
                on (default 1)
  restart=N     after N of those rounds (default 1) the stream starts again, as a server
                restarts a shared stream for a new viewer: both tracks' time stamps start
                again at their first values, their sequence numbers jump 20,000 on (the
                SSRCs stay); restart=N.same: the sequence numbers go on
  rtpinfo=W     the PLAY reply's RTP-Info, the description's controls being whole URLs:
                nat (naming another host and port, as behind port forwarding), relative
                (url=trackID=N), aggregate (one entry naming the aggregate URL), or
                extra (the usual entries and one for a track that was not set up)
  channels=W    the interleaved channels the SETUP reply confirms instead of those asked
                for: shifted (10-11 and 12-13) or swapped (the video's pair for the sound)
  describedelay=S  DESCRIBE is answered after S seconds
  nocontrol     a single media line (video only) without a=control
  lf            replies end their lines in a bare LF (the description too)
  nocseq        replies carry no CSeq
  refuse=M.M    the methods answered 405 Method Not Allowed (OPTIONS, GET_PARAMETER),
                joined by '.'
  mute=M.M      the methods never answered (the connection stays open)
  endless       the video track's packets are, from PLAY on, the FU-A fragments of one
                NAL unit that never ends, sent as fast as the connection takes them (no
                sound)
  cseq=other    replies carry another CSeq than their request's
  drop=S        once S seconds of media were sent, the connection that carries them is
                closed (the control connection, or the tunnel's GET connection) and
                nothing more is sent; logs "DROP"
  tunnel=W      how an "rtsph://" tunnel is served (its GET names the session's path):
                one (default) the single-connection form, the DESCRIBE in the POST's
                plain-text body; two: the two-connection form only (a single-connection
                POST is answered 400 and the connection closed, as GStreamer does);
                nopost: as two, but the single-connection POST is never answered (the
                connection stays open); getmute: the GET is never answered
  auth=nulbasic as auth=basic, with the login admin, password "12", a zero byte, "45"
Media go over UDP or interleaved on the control connection, as SETUP asks.

An HTTP GET without x-sessioncookie, and the form POST after it on the same connection,
fetch the session's description for "rtspr://" (its session-level control the whole
URL of the session on this camera): its words as above, and
  http=W        trickle: each answer's body comes a byte every 0.2 s; redirect: the GET
                is answered 302 Found

The GET of a tunnel is logged as "TUNNEL GET <target> t=<seconds>", a POST as "TUNNEL
POST one|two t=<seconds>".

LOG gets, before the port is printed, "AU <i> <fnv>" for every picture (FNV-1a 32 of the
access unit as a client rebuilds it: each NAL unit behind 00 00 00 01) and "AUDIO <n>"
(the number of sound frames); then for every request "REQUEST <method> <url> t=<seconds>
auth=<Authorization or ->" (t on the monotonic clock), and "SENT <pictures> <frames>" once
everything was sent.
"""
import base64
import binascii
import os
import socket
import struct
import sys
import threading
import time

from rtsp_wire import Packet, Splitter, interleaved, listen

SESSION = "5a6b7c8d"
LOGIN = "Basic " + base64.b64encode(b"admin:12345").decode()
NUL_LOGIN = "Basic " + base64.b64encode(b"admin:12\x0045").decode()
KEY_INTERVAL = 20


def fnv(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def nal_units(data):
    """The NAL units of an Annex B byte stream."""
    units = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        start = i + 3
        j = data.find(b"\x00\x00\x01", start)
        end = j if j >= 0 else len(data)
        unit = data[start:end].rstrip(b"\x00")
        if unit:
            units.append(unit)
        i = j
    return units


def access_units(data):
    """Pictures: every slice (one per picture here) with the units before it."""
    pictures, pending = [], []
    for unit in nal_units(data):
        pending.append(unit)
        if unit[0] & 0x1F in (1, 5):
            pictures.append(pending)
            pending = []
    return pictures


def adts_frames(data):
    """(raw AAC frames, AudioSpecificConfig) of an ADTS stream."""
    frames, at, config = [], 0, None
    while at + 7 <= len(data):
        header = data[at:at + 7]
        size = ((header[3] & 3) << 11) | (header[4] << 3) | (header[5] >> 5)
        skip = 7 if header[1] & 1 else 9
        if config is None:
            profile = (header[2] >> 6) + 1
            rate = (header[2] >> 2) & 15
            channels = ((header[2] & 1) << 2) | (header[3] >> 6)
            config = struct.pack(">H", profile << 11 | rate << 7 | channels << 3)
        frames.append(data[at + skip:at + size])
        at += size
    return frames, config


class Media:
    def __init__(self, folder):
        self.pictures = access_units(open(os.path.join(folder, "cam.264"), "rb").read())
        self.frames, self.config = adts_frames(open(os.path.join(folder, "cam.aac"), "rb").read())
        units = [u for p in self.pictures for u in p]
        self.sps = next(u for u in units if u[0] & 0x1F == 7)
        self.pps = next(u for u in units if u[0] & 0x1F == 8)

    def payloads(self, size, repeat=1):
        """(time in ms, track, RTP timestamp, marker, payload) of everything, in sending order."""
        out = []
        limit = size - 12
        for i, picture in enumerate(self.pictures * repeat):
            ts = i * 3600
            for k, unit in enumerate(picture):
                last = k == len(picture) - 1
                if len(unit) <= limit:
                    out.append((i * 40, 0, ts, last, unit))
                    continue
                head = unit[0]
                body = unit[1:]
                step = limit - 2
                for at in range(0, len(body), step):
                    fu = bytes([(head & 0xE0) | 28,
                                (0x80 if at == 0 else 0) | (0x40 if at + step >= len(body) else 0) | (head & 0x1F)])
                    out.append((i * 40, 0, ts, last and at + step >= len(body), fu + body[at:at + step]))
        for i, frame in enumerate(self.frames * repeat):
            au = struct.pack(">HH", 16, len(frame) << 3)
            out.append((i * 1024 * 1000 // 44100, 1, i * 1024, True, au + frame))
        out.sort(key=lambda e: (e[0], e[1]))
        return out


class Session:
    def __init__(self, server, conn):
        self.server = server
        self.conn = conn
        self.lock = threading.Lock()
        self.options = {}
        self.aggregate = ""
        self.tunnel = False
        self.playing = threading.Event()
        self.paused = False
        self.gone = threading.Event()
        self.channels = [None, None]
        self.targets = [None, None]
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
        self.udp.bind(("127.0.0.1", 0))
        # Per track: SSRC, first sequence number and time stamp; the next to send.
        self.ssrc = [0x1A2B3C4D, 0x5E6F7081]
        self.seq0 = [1000, 30000]
        self.ts0 = [123456, 654321]
        self.next = [None, None]   # (seq, ts) of the next packet
        self.sent_ms = 0
        self.changed = False

    def option(self, name, default=None):
        return self.options.get(name, default)

    def send(self, data):
        with self.lock:
            self.conn.sendall(data)

    def send_rtp(self, track, packet):
        if self.targets[track]:
            self.udp.sendto(packet, self.targets[track])
        elif self.channels[track] is not None:
            self.send(interleaved(packet, self.channels[track]))

    def stream_endless(self):
        seq = self.seq0[0]
        head = bytes([0x7C, 0x85])  # FU-A of an IDR slice, its first fragment
        while not self.gone.is_set():
            packet = struct.pack(">BBHII", 0x80, 96, seq & 0xFFFF, self.ts0[0], self.ssrc[0]) + head + b"\x11" * 1386
            head = bytes([0x7C, 0x05])
            seq += 1
            try:
                self.send_rtp(0, packet)
            except OSError:
                return

    def stream(self):
        self.playing.wait()
        if "endless" in self.options:
            self.stream_endless()
            return
        media = self.server.media
        repeat = int(self.option("repeat", "1"))
        payloads = media.payloads(int(self.option("size", "1400")), repeat)
        speed = float(self.option("speed", "1"))
        counts = [[0, 0], [0, 0]]
        start = time.monotonic()
        paused_at = None
        # The media time at which the stream starts again, and each track's first time
        # stamp from there on.
        restart_ms, restart_ts = None, [None, None]
        if "restart" in self.options:
            rounds, _, how = (self.option("restart") or "1").partition(".")
            restart_ms = int(rounds or "1") * len(media.pictures) * 40
            for at, track, ts, _, _ in payloads:
                if at >= restart_ms and restart_ts[track] is None:
                    restart_ts[track] = ts
        for at, track, ts, marker, payload in payloads:
            while not self.gone.is_set():
                if self.paused:
                    paused_at = paused_at or time.monotonic()
                    time.sleep(0.01)
                    continue
                if paused_at:
                    start += time.monotonic() - paused_at
                    paused_at = None
                break
            if self.gone.is_set():
                return
            if track == 0 and "novideo" in self.options:
                continue
            wait = start + at / 1000.0 / speed - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            if "ssrcchange" in self.options and not self.changed and track == 0 and ts == KEY_INTERVAL * 3600:
                self.changed = True
                for k in (0, 1):
                    self.ssrc[k] = 0 if self.option("ssrcchange") == "zero" else self.ssrc[k] ^ 0x77777777
                    self.seq0[k] += 20000
                    self.ts0[k] += 0x40000000
            if "drop" in self.options and at >= float(self.option("drop")) * 1000:
                self.server.log("DROP")
                self.gone.set()
                with self.lock:
                    self.conn.shutdown(socket.SHUT_RDWR)
                return
            if restart_ms is not None and at >= restart_ms and restart_ts[track] is not None:
                # Once per track, at its first packet from the restart on.
                if how != "same":
                    self.seq0[track] += 20000
                self.ts0[track] -= restart_ts[track]
                restart_ts[track] = None
            index = counts[track]
            seq = (self.seq0[track] + index[0]) & 0xFFFF
            stamp = (self.ts0[track] + ts) & 0xFFFFFFFF
            kind = 26 if track == 0 and "mjpeg" in self.options else 96 + track
            packet = struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | kind, seq, stamp,
                                 self.ssrc[track]) + payload
            index[0] += 1
            self.next[track] = ((seq + 1) & 0xFFFF, stamp)
            self.sent_ms = at
            try:
                self.send_rtp(track, packet)
            except OSError:
                return
        self.server.log("SENT %d %d" % (len(media.pictures) * repeat, len(media.frames) * repeat))

    def sdp(self):
        media = self.server.media
        sprop = base64.b64encode(media.sps).decode() + "," + base64.b64encode(media.pps).decode()
        rng = "" if "live" in self.options else "a=range:npt=0-1.6\r\n"
        bw = self.option("bw", "4000")
        text = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=camera\r\nt=0 0\r\na=control:*\r\n%s"
                "m=video 0 RTP/AVP 96\r\n%sa=rtpmap:96 H264/90000\r\na=framerate:25\r\n"
                "a=fmtp:96 packetization-mode=1;profile-level-id=%s;sprop-parameter-sets=%s\r\n"
                "%s"
                % (rng, "" if bw == "none" else "b=AS:%s\r\n" % bw, media.sps[1:4].hex(), sprop,
                   "" if "nocontrol" in self.options else "a=control:%s\r\n" % self.control(0)))
        if "mjpeg" in self.options:
            # Motion JPEG: the static payload type, without rtpmap or fmtp.
            text = "".join(line for line in text.splitlines(True) if not line.startswith(("a=rtpmap:96", "a=fmtp:96")))
            text = text.replace("m=video 0 RTP/AVP 96", "m=video 0 RTP/AVP 26")
        if "videoonly" not in self.options and "nocontrol" not in self.options:
            text += ("m=audio 0 RTP/AVP 97\r\nb=AS:%s\r\na=rtpmap:97 MPEG4-GENERIC/44100/1\r\n"
                     "a=fmtp:97 streamtype=5;profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;"
                     "indexdeltalength=3;config=%s\r\na=control:%s\r\n"
                     % (self.option("abw", "48"), media.config.hex(), self.control(1)))
        return text

    def control(self, track):
        """A track's a=control: relative, or a whole URL when RTP-Info is to differ."""
        if "rtpinfo" in self.options:
            return "%s/trackID=%d" % (self.aggregate, track)
        return "trackID=%d" % track

    def rtp_info(self, url):
        parts = []
        form = self.option("rtpinfo", "")
        tracks = (0,) if "videoonly" in self.options or "nocontrol" in self.options else (0, 1)
        for k in tracks:
            seq, ts = self.next[k] or (self.seq0[k], self.ts0[k])
            if "nocontrol" in self.options:
                named = url
            elif form == "nat":
                named = "rtsp://10.20.30.40:8554/%s/trackID=%d" % (url.split("/", 3)[3], k)
            elif form == "relative":
                named = "trackID=%d" % k
            elif form == "aggregate":
                named = url
            else:
                named = "%s/trackID=%d" % (url, k)
            parts.append("url=%s;seq=%d;rtptime=%d" % (named, seq, ts))
            if form == "aggregate":
                break
        if form == "extra":
            parts.append("url=%s/trackID=7;seq=1;rtptime=1" % url)
        return ",".join(parts)

    def framed(self, method, url, headers):
        """The reply as this camera's server writes its lines (see lf, nocseq)."""
        text = self.reply(method, url, headers)
        if self.option("cseq") == "other":
            cseq = headers.get("cseq", "0")
            text = text.replace("CSeq: %s\r\n" % cseq, "CSeq: %d\r\n" % (int(cseq) + 77), 1)
        if "nocseq" in self.options:
            text = "\r\n".join(l for l in text.split("\r\n") if not l.startswith("CSeq:"))
        if "lf" in self.options:
            head, _, body = text.partition("\r\n\r\n")
            body = body.replace("\r\n", "\n")
            head = head.replace("\r\n", "\n")
            head = head.replace("Content-Length: %d" % len(body.replace("\n", "\r\n")), "Content-Length: %d" % len(body))
            text = head + "\n\n" + body
        return text

    def reply(self, method, url, headers):
        cseq = headers.get("cseq", "")
        base = "RTSP/1.0 200 OK\r\nCSeq: %s\r\n" % cseq
        auth = self.option("auth")
        if auth and headers.get("authorization") != (NUL_LOGIN if auth == "nulbasic" else LOGIN):
            offer = 'Basic realm="camera"' if auth in ("basic", "nulbasic") else 'Digest realm="camera", nonce="0a1b2c3d"'
            return "RTSP/1.0 401 Unauthorized\r\nCSeq: %s\r\nWWW-Authenticate: %s\r\n\r\n" % (cseq, offer)
        if method in self.option("refuse", "").split("."):
            return "RTSP/1.0 405 Method Not Allowed\r\nCSeq: %s\r\nAllow: DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n" % cseq
        session = "Session: %s;timeout=%s\r\n" % (SESSION, self.option("timeout", "60"))
        aggregate = url.rstrip("/")
        if method == "OPTIONS":
            return base + "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE, GET_PARAMETER\r\n\r\n"
        if method == "DESCRIBE":
            time.sleep(float(self.option("describedelay", "0")))
            sdp = self.sdp()
            return (base + "Content-Type: application/sdp\r\nContent-Base: %s/\r\nContent-Length: %d\r\n\r\n%s"
                    % (aggregate, len(sdp), sdp))
        if method == "SETUP":
            track = 1 if aggregate.endswith("trackID=1") else 0
            transport = headers.get("transport", "")
            ssrc = {"same": ";ssrc=%08X" % self.ssrc[track], "other": ";ssrc=%08X" % (self.ssrc[track] ^ 0x5A5A5A5A),
                    "none": ""}[self.option("ssrc", "same")]
            if "interleaved=" in transport:
                pair = transport.split("interleaved=")[1].split(";")[0]
                chosen = self.option("channels")
                if chosen == "shifted":
                    pair = "%d-%d" % (10 + 2 * track, 11 + 2 * track)
                elif chosen == "swapped":
                    pair = "%d-%d" % (2 - 2 * track, 3 - 2 * track)
                self.channels[track] = int(pair.split("-")[0])
                answer = "RTP/AVP/TCP;unicast;interleaved=%s%s" % (pair, ssrc)
            else:
                ports = transport.split("client_port=")[1].split(";")[0].split("-")
                self.targets[track] = ("127.0.0.1", int(ports[0]))
                port = self.udp.getsockname()[1]
                answer = "RTP/AVP;unicast;client_port=%s-%s;server_port=%d-%d%s" % (
                    ports[0], ports[-1], port, port + 1, ssrc)
            return base + session + "Transport: %s\r\n\r\n" % answer
        if method == "PLAY":
            base_url = aggregate.split("/trackID")[0]
            info = self.rtp_info(base_url)
            text = base + session + "Range: npt=%.3f-\r\nRTP-Info: %s\r\n\r\n" % (self.sent_ms / 1000.0, info)
            self.paused = False
            self.playing.set()
            return text
        if method == "PAUSE":
            mode = self.option("pause", "honour")
            if mode == "refuse":
                return "RTSP/1.0 455 Method Not Valid in This State\r\nCSeq: %s\r\n\r\n" % cseq
            if mode == "honour":
                self.paused = True
            return base + session + "\r\n"
        if method == "TEARDOWN":
            self.gone.set()
            return base + session + "\r\n"
        return base + session + "\r\n"

    def take_options(self, path):
        """The session's words from the first path component of its URL."""
        words = path.split("/")[0].split("+")
        self.options = dict((w.split("=", 1) + [""])[:2] for w in words if w)
        self.options.setdefault("-", "")

    def tunnel_get(self, item):
        """The GET that opens a tunnel: the session's options come from its target."""
        target = item.lines[0].split(" ")[1]
        self.take_options(target.lstrip("/"))
        self.server.log("TUNNEL GET %s t=%.3f" % (target, time.monotonic()))
        self.server.tunnels[item.headers.get("x-sessioncookie", "")] = self
        if self.option("tunnel") != "getmute":
            self.send(b"HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\nCache-Control: no-store\r\n\r\n")

    def fetch(self, method, item):
        """The description fetched over HTTP ("rtspr"): its control goes to this camera."""
        target = item.lines[0].split(" ")[1]
        self.take_options(target.lstrip("/"))
        self.server.log("HTTP %s %s t=%.3f" % (method, target, time.monotonic()))
        if method == "GET" and self.option("http") == "redirect":
            self.send(("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:%d/elsewhere\r\nContent-Length: 0\r\n\r\n"
                       % self.server.port).encode())
            return
        self.aggregate = "rtsp://127.0.0.1:%d/%s" % (self.server.port, target.lstrip("/").split("/")[0])
        body = self.sdp().replace("a=control:*", "a=control:%s/" % self.aggregate).encode()
        self.send(b"HTTP/1.1 200 OK\r\nContent-Type: application/sdp\r\nContent-Length: %d\r\n\r\n" % len(body))
        if self.option("http") == "trickle":
            for at in range(len(body)):
                self.send(body[at:at + 1])
                time.sleep(0.2)
        else:
            self.send(body)

    def tunnel_post(self, item, splitter):
        """A single-connection POST on the GET's connection: its body is the DESCRIBE."""
        self.server.log("TUNNEL POST one t=%.3f" % time.monotonic())
        form = self.option("tunnel", "one")
        if form == "two":
            self.send(b"HTTP/1.0 400 Bad Request\r\n\r\n")
            raise OSError("refused")
        if form == "one":
            splitter.buffer = item.raw[item.raw.index(b"\r\n\r\n") + 4:] + splitter.buffer

    def process(self, data, splitter):
        """What the client sent: requests are answered."""
        for item in splitter.feed(data):
            if isinstance(item, Packet) or item.lines[0].startswith("RTSP/"):
                continue
            method, url = item.lines[0].split(" ")[:2]
            if item.lines[0].endswith(("HTTP/1.0", "HTTP/1.1")):
                if method == "GET" and "x-sessioncookie" in item.headers:
                    self.tunnel = True
                    self.tunnel_get(item)
                elif self.tunnel:
                    self.tunnel_post(item, splitter)
                else:
                    self.fetch(method, item)
                continue
            if not self.options:
                path = url.split("/", 3)[3] if url.count("/") >= 3 else ""
                self.take_options(path)
            if not self.aggregate:
                self.aggregate = "/".join(url.split("/", 4)[:4])
            self.server.log("REQUEST %s %s t=%.3f auth=%s" % (method, url, time.monotonic(),
                                                             item.headers.get("authorization", "-")))
            if method not in self.option("mute", "").split("."):
                self.send(self.framed(method, url, item.headers).encode("latin-1"))

    def relay_post(self, data):
        """The POST connection of a two-connection tunnel: its base64 body carries the
        requests of the session whose GET has the same cookie; the replies go out there."""
        while b"\r\n\r\n" not in data:
            more = self.conn.recv(65536)
            if not more:
                return
            data += more
        head, _, rest = data.partition(b"\r\n\r\n")
        cookie = ""
        for line in head.decode("latin-1").split("\r\n")[1:]:
            if line.lower().startswith("x-sessioncookie:"):
                cookie = line.split(":", 1)[1].strip()
        target = self.server.tunnels.get(cookie)
        if not target:
            return
        self.server.log("TUNNEL POST two t=%.3f" % time.monotonic())
        splitter = Splitter()
        coded = rest
        while not target.gone.is_set():
            whole = len(coded) // 4 * 4
            if whole:
                target.process(binascii.a2b_base64(coded[:whole]), splitter)
                coded = coded[whole:]
            more = self.conn.recv(65536)
            if not more:
                return
            coded += more

    def run(self):
        threading.Thread(target=self.stream, daemon=True).start()
        splitter = Splitter()
        try:
            data = self.conn.recv(65536)
            if data.startswith(b"POST ") and b"x-sessioncookie" in data.lower() and b"RTSP/1.0" not in data:
                self.gone.set()
                self.relay_post(data)
                data = b""
            while data and not self.gone.is_set():
                self.process(data, splitter)
                data = self.conn.recv(65536)
        except OSError:
            pass
        self.gone.set()
        with self.lock:
            self.conn.close()


class Server:
    def __init__(self, folder, log_path):
        self.media = Media(folder)
        self.log_file = open(log_path, "w", buffering=1)
        self.log_lock = threading.Lock()
        self.tunnels = {}  # the GET sessions of two-connection tunnels by their cookie
        for i, picture in enumerate(self.media.pictures):
            self.log("AU %d %08x" % (i, fnv(b"".join(b"\x00\x00\x00\x01" + u for u in picture))))
        self.log("AUDIO %d" % len(self.media.frames))

    def log(self, text):
        with self.log_lock:
            self.log_file.write(text + "\n")

    def serve(self):
        listener = listen(16)
        self.port = listener.getsockname()[1]
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=Session(self, conn).run, daemon=True).start()


def main():
    Server(sys.argv[1], sys.argv[2]).serve()
    return 0


if __name__ == "__main__":
    sys.exit(main())
