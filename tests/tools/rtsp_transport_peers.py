#!/usr/bin/python3
"""Scripted peers for the RTSP reader's other transports. Each prints "PORT <n>" once it
listens on 127.0.0.1 and notes what the client did in LOG, one line each.

    rtsp_transport_peers.py tunnel GSTPORT LOG
        The single-connection HTTP tunnel: answers the GET with 200, takes the DESCRIBE
        out of the POST's plain-text body, then relays the connection, both ways, to
        GStreamer's RTSP server at GSTPORT. Notes "GET <target> cookie=<yes|no>" and
        "POST <target> <first line of the body>".
    rtsp_transport_peers.py tunnel-silent GSTPORT LOG
        As tunnel, but the GET is never answered (the connection stays open).
    rtsp_transport_peers.py rtspr GSTPORT LOG
        An HTTP/1.1 server: a GET and then a POST on one connection, each answered with
        the description of GStreamer's /live-generic at GSTPORT, its session-level control
        made a whole URL (path /nocontrol: the description without a session-level
        control, its tracks' controls relative; /huge: a GET answer that announces 10^9
        bytes). Notes "GET <path>", "POST <path>".
    rtsp_transport_peers.py multicast LOG
        An RTSP server whose SETUP replies send the client to a multicast group that a
        GStreamer pipeline feeds (H.264 + AAC, TTL 0, on this host only). The video SETUP
        reply names the group and the port pair; the audio reply names neither, so that
        its ports (RTCP through a=rtcp) come from the description. Notes the requests and
        "RTCP <port> RR" for each receiver report that reaches the group; its first line is
        "PORTS <video RTCP port> <audio RTCP port>". When multicast
        does not loop back here, it notes "NO-MULTICAST" and answers DESCRIBE with 503.
"""
import random
import select
import socket
import sys
import threading
import time


def listen():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    return listener


def read_head(conn, buffer):
    """(head lines, headers, rest) of one message, or (None, None, b"") at the end."""
    while b"\r\n\r\n" not in buffer:
        data = conn.recv(65536)
        if not data:
            return None, None, b""
        buffer += data
    end = buffer.index(b"\r\n\r\n")
    lines = buffer[:end].decode("latin-1").split("\r\n")
    headers = {h.split(":", 1)[0].strip().lower(): h.split(":", 1)[1].strip() for h in lines[1:] if ":" in h}
    return lines, headers, buffer[end + 4:]


def read_body(conn, rest, n):
    while len(rest) < n:
        data = conn.recv(65536)
        if not data:
            break
        rest += data
    return rest[:n], rest[n:]


def relay(a, b):
    """Copies bytes both ways until either side closes."""
    while True:
        ready, _, _ = select.select([a, b], [], [], 30)
        if not ready:
            return
        for s in ready:
            data = s.recv(65536)
            if not data:
                return
            (b if s is a else a).sendall(data)


def tunnel(gst_port, log, answer_get=True):
    listener = listen()
    while True:
        conn, _ = listener.accept()
        lines, headers, rest = read_head(conn, b"")
        if not lines:
            conn.close()
            continue
        target = lines[0].split(" ")[1]
        log.write("GET %s cookie=%s\n" % (target, "yes" if headers.get("x-sessioncookie") else "no"))
        if answer_get:
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\nCache-Control: no-store\r\n\r\n")
        lines, headers, rest = read_head(conn, rest)
        if not lines:
            conn.close()
            continue
        body, rest = read_body(conn, rest, int(headers.get("content-length", "0")))
        log.write("POST %s %s\n" % (lines[0].split(" ")[1], body.split(b"\r\n")[0].decode("latin-1")))
        upstream = socket.create_connection(("127.0.0.1", gst_port))
        upstream.sendall(body + rest)
        threading.Thread(target=lambda c=conn, u=upstream: (relay(c, u), c.close(), u.close()), daemon=True).start()


def describe(gst_port, path):
    """The description GStreamer's server gives for path."""
    conn = socket.create_connection(("127.0.0.1", gst_port))
    conn.sendall(("DESCRIBE rtsp://127.0.0.1:%d/%s RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n"
                  % (gst_port, path)).encode())
    lines, headers, rest = read_head(conn, b"")
    body, _ = read_body(conn, rest, int(headers.get("content-length", "0")))
    conn.close()
    return body.decode("latin-1")


def rtspr(gst_port, log):
    listener = listen()
    text = describe(gst_port, "live-generic")
    # The session-level control becomes the whole URL: the description travels without
    # the DESCRIBE that would have given its base.
    sdp = text.replace("a=control:*", "a=control:rtsp://127.0.0.1:%d/live-generic/" % gst_port)
    bare = text.replace("a=control:*\r\n", "")
    while True:
        conn, _ = listener.accept()
        rest = b""
        while True:
            lines, headers, rest = read_head(conn, rest)
            if not lines:
                break
            method, path = lines[0].split(" ")[:2]
            body, rest = read_body(conn, rest, int(headers.get("content-length", "0")))
            log.write("%s %s\n" % (method, path))
            if path.startswith("/huge"):
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\nv=0\r\n")
                break
            answer = (bare if path.startswith("/nocontrol") else sdp).encode()
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/sdp\r\nContent-Length: %d\r\n\r\n%s"
                         % (len(answer), answer))
            if method == "POST":
                break
        conn.close()


def multicast_loops(group, port):
    """True when a datagram sent with TTL 0 to the group comes back to a member here."""
    try:
        r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        r.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        r.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     socket.inet_aton(group) + socket.inet_aton("0.0.0.0"))
        r.bind((group, port))
        r.settimeout(1)
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 0)
        s.sendto(b"probe", (group, port))
        return r.recv(16) == b"probe"
    except OSError:
        return False


def rtcp_listener(group, port, log):
    r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    r.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    r.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(group) + socket.inet_aton("0.0.0.0"))
    r.bind((group, port))
    while True:
        data = r.recv(2000)
        if len(data) >= 8 and data[1] == 201:
            log.write("RTCP %d RR\n" % port)


def fmtp(structure, keys):
    values = []
    for key in keys:
        if structure.has_field(key):
            values.append("%s=%s" % (key, structure.get_value(key)))
    return ";".join(values)


def multicast(log):
    group = "239.255.%d.%d" % (random.randint(1, 254), random.randint(1, 254))
    base = random.randrange(20000, 60000, 8)
    video_port, audio_port, audio_rtcp = base, base + 2, base + 5
    log.write("PORTS %d %d\n" % (video_port + 1, audio_rtcp))
    listener = listen()
    if not multicast_loops(group, base + 6):
        log.write("NO-MULTICAST\n")
        conn, _ = listener.accept()
        lines, headers, _ = read_head(conn, b"")
        if lines:
            conn.sendall(("RTSP/1.0 503 Service Unavailable\r\nCSeq: %s\r\n\r\n" % headers.get("cseq", "0")).encode())
        time.sleep(1)
        return

    import gi
    gi.require_version("Gst", "1.0")
    from gi.repository import Gst
    Gst.init(None)
    sink = "udpsink host=%s port=%d ttl-mc=0 auto-multicast=true sync=false"
    pipeline = Gst.parse_launch(
        "videotestsrc is-live=true pattern=ball ! video/x-raw,width=64,height=48,framerate=25/1 ! "
        "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! video/x-h264,profile=baseline ! "
        "rtph264pay name=pv pt=96 config-interval=1 ! " + sink % (group, video_port) + " "
        "audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=44100,channels=2 ! avenc_aac ! aacparse ! "
        "rtpmp4gpay name=pa pt=97 ! " + sink % (group, audio_port))
    pipeline.set_state(Gst.State.PLAYING)
    caps = {}
    for _ in range(100):
        caps = {n: pipeline.get_by_name(n).get_static_pad("src").get_current_caps() for n in ("pv", "pa")}
        if all(caps.values()):
            break
        time.sleep(0.05)
    v = caps["pv"].get_structure(0)
    a = caps["pa"].get_structure(0)
    sdp = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=multicast\r\nc=IN IP4 %s/0\r\nt=0 0\r\na=control:*\r\n"
           "m=video %d RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:25\r\na=fmtp:96 %s\r\n"
           "a=control:trackID=0\r\n"
           "m=audio %d RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\na=rtcp:%d\r\na=fmtp:97 %s\r\n"
           "a=control:trackID=1\r\n"
           % (group, video_port, fmtp(v, ["packetization-mode", "profile-level-id", "sprop-parameter-sets"]),
              audio_port, audio_rtcp,
              fmtp(a, ["streamtype", "profile-level-id", "mode", "config", "sizelength", "indexlength",
                       "indexdeltalength"])))
    for port in (video_port + 1, audio_rtcp):
        threading.Thread(target=rtcp_listener, args=(group, port, log), daemon=True).start()
    conn, _ = listener.accept()
    rest = b""
    session = "mc1"
    while True:
        lines, headers, rest = read_head(conn, rest)
        if not lines:
            break
        method = lines[0].split(" ")[0]
        cseq = headers.get("cseq", "0")
        log.write("%s transport=%s\n" % (lines[0], headers.get("transport", "-")))
        reply = "RTSP/1.0 200 OK\r\nCSeq: %s\r\n" % cseq
        if method == "DESCRIBE":
            reply += "Content-Type: application/sdp\r\nContent-Base: rtsp://127.0.0.1/mc/\r\n"
            reply += "Content-Length: %d\r\n\r\n%s" % (len(sdp), sdp)
        elif method == "SETUP":
            if "trackID=0" in lines[0]:
                transport = "RTP/AVP;multicast;destination=%s;port=%d-%d;ttl=0" % (group, video_port, video_port + 1)
            else:
                transport = "RTP/AVP;multicast;ttl=0"
            reply += "Session: %s\r\nTransport: %s\r\n\r\n" % (session, transport)
        elif method == "PLAY":
            reply += "Session: %s\r\nRange: npt=0.000-\r\n\r\n" % session
        else:
            reply += "Session: %s\r\n\r\n" % session
        conn.sendall(reply.encode())
    pipeline.set_state(Gst.State.NULL)


def main():
    mode = sys.argv[1]
    log = open(sys.argv[-1], "w", buffering=1)
    if mode in ("tunnel", "tunnel-silent"):
        tunnel(int(sys.argv[2]), log, mode == "tunnel")
    elif mode == "rtspr":
        rtspr(int(sys.argv[2]), log)
    else:
        multicast(log)
    return 0


if __name__ == "__main__":
    sys.exit(main())
