#!/usr/bin/python3
"""GStreamer's RTSP server with one shared multicast mount, for the tests of a stream
that the server restarts. Prints "PORT <n>" once it listens on 127.0.0.1 and serves
until killed (or --lifetime seconds).

    rtsp_shared_multicast_server.py [--shim LIBRARY] [--lifetime S]

/shared: live 64x48 H.264 baseline (a key picture a second) and AAC (MPEG4-GENERIC),
shared by every viewer, sent only by multicast (to a group 239.255.x.y and ports chosen
at random, TTL 1). When another viewer plays it, GStreamer restarts the shared stream:
its time stamps start again from their first values. GStreamer binds the group's ports
for itself and turns multicast loopback off, so that a receiver on this host hears
nothing; with --shim the server runs with that preload library
(tests/tools/shim/multicast_loopback_shim.cpp), which lets it share the ports and loop
its sends back.
"""
import argparse
import os
import random
import sys

from gst_rtsp_serve import serve


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shim")
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()
    if args.shim and os.environ.get("LD_PRELOAD") != args.shim:
        os.execve(sys.executable, [sys.executable] + sys.argv, dict(os.environ, LD_PRELOAD=args.shim))
    import gi
    gi.require_version("Gst", "1.0")
    gi.require_version("GstRtsp", "1.0")
    gi.require_version("GstRtspServer", "1.0")
    from gi.repository import Gst, GstRtsp, GstRtspServer
    Gst.init(None)
    launch = ("( videotestsrc is-live=true pattern=ball ! video/x-raw,width=64,height=48,framerate=25/1 ! "
              "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 ! video/x-h264,profile=baseline ! "
              "rtph264pay name=pay0 pt=96 "
              "audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=44100,channels=2 ! avenc_aac ! aacparse ! "
              "rtpmp4gpay name=pay1 pt=97 )")
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch)
    factory.set_shared(True)
    pool = GstRtspServer.RTSPAddressPool()
    group = "239.255.%d.%d" % (random.randint(1, 254), random.randint(1, 254))
    base = random.randrange(20000, 60000, 2)
    pool.add_range(group, group, base, base + 99, 1)
    factory.set_address_pool(pool)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP_MCAST)
    server.get_mount_points().add_factory("/shared", factory)
    return serve(server, args.lifetime)


if __name__ == "__main__":
    sys.exit(main())
