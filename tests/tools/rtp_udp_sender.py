#!/usr/bin/python3
"""A plain RTP sender over UDP (GStreamer, no RTSP) and the session description that
describes it, for the RTSP reader's tests of .sdp files.

    rtp_udp_sender.py SDP_OUT [--lifetime S]

Sends live 64x48 H.264 (x264enc, rtph264pay) to 127.0.0.1:P and AAC (avenc_aac,
rtpmp4gpay, MPEG4-GENERIC) to 127.0.0.1:P+2, where P..P+3 are ports that were free.
Writes SDP_OUT (media lines with those ports and the payloaders' configurations, no
RTSP control URL: a session control of "*") and then prints "PORT P"; streams until
killed or --lifetime ends.
"""
import argparse
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402
from udp_ports import free_ports  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sdp")
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()
    Gst.init(None)
    port = free_ports()
    pipeline = Gst.parse_launch(
        "videotestsrc is-live=true pattern=ball ! video/x-raw,width=64,height=48,framerate=25/1 ! "
        "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! video/x-h264,profile=baseline ! "
        "rtph264pay name=vpay pt=96 config-interval=1 ! udpsink host=127.0.0.1 port=%d "
        "audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=44100,channels=2 ! avenc_aac ! aacparse ! "
        "rtpmp4gpay name=apay pt=97 ! udpsink host=127.0.0.1 port=%d" % (port, port + 2))
    pipeline.set_state(Gst.State.PLAYING)
    caps = {}
    deadline = time.time() + 20
    while len(caps) < 2 and time.time() < deadline:
        for name in ("vpay", "apay"):
            current = pipeline.get_by_name(name).get_static_pad("src").get_current_caps()
            if current:
                caps[name] = current.get_structure(0)
        time.sleep(0.05)
    if len(caps) < 2:
        return 1
    video = caps["vpay"]
    audio = caps["apay"]
    sdp = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=sender\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\na=control:*\r\n"
           "m=video %d RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:25\r\n"
           "a=fmtp:96 packetization-mode=1;profile-level-id=%s;sprop-parameter-sets=%s\r\n"
           "a=control:trackID=0\r\n"
           "m=audio %d RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\n"
           "a=fmtp:97 streamtype=5;profile-level-id=2;mode=AAC-hbr;config=%s;"
           "sizelength=13;indexlength=3;indexdeltalength=3\r\na=control:trackID=1\r\n"
           % (port, video.get_value("profile-level-id"), video.get_value("sprop-parameter-sets"),
              port + 2, audio.get_value("config")))
    with open(args.sdp, "w") as out:
        out.write(sdp)
    print("PORT %d" % port, flush=True)
    loop = GLib.MainLoop()
    threading.Timer(args.lifetime, loop.quit).start()
    loop.run()
    pipeline.set_state(Gst.State.NULL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
