#!/usr/bin/python3
"""GStreamer's RTSP server on 127.0.0.1 at a port the system chooses, for the RTSP reader's
tests. Prints "PORT <n>" once it listens and serves until killed (or --lifetime seconds).

Mounts: /live-latm and /live-generic: live 64x48 H.264 baseline (x264enc) and AAC
(avenc_aac) in MP4A-LATM or MPEG4-GENERIC; /file: the clip given with --file (filesrc +
qtdemux, H.264 + AAC), seekable. The other payload formats: /live-h263p (QCIF H.263 in the
H.263+ payload, rtph263ppay), /live-amr (AMR narrow-band, octet-aligned rtpamrpay), and
/file-mp4v: the MPEG-4 Part 2 AVI clip given with --mp4v-file (made with --make-mp4v-clip).
"""
import argparse
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import Gst, GstRtspServer  # noqa: E402
from gst_rtsp_serve import serve  # noqa: E402

VIDEO = ("videotestsrc is-live=true pattern=ball ! video/x-raw,width=64,height=48,framerate=25/1 ! "
         "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! video/x-h264,profile=baseline ! "
         "rtph264pay name=pay0 pt=96")
AUDIO = ("audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=44100,channels=2 ! avenc_aac ! aacparse ! "
         "{pay} name=pay1 pt=97")
# A moving zone plate: its key pictures take two RTP packets.
MP4V_CLIP = ("videotestsrc num-buffers=125 pattern=zone-plate kx2=20 ky2=20 kt=1 ! "
             "video/x-raw,format=I420,width=128,height=96,framerate=25/1 ! "
             "avenc_mpeg4 gop-size=12 bitrate=600000 ! avimux ! filesink location=")


def make_clip(launch):
    clip = Gst.parse_launch(launch)
    clip.set_state(Gst.State.PLAYING)
    clip.get_bus().timed_pop_filtered(30 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    clip.set_state(Gst.State.NULL)


def mount(server, path, launch, shared=False):
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch("( " + launch + " )")
    factory.set_shared(shared)
    server.get_mount_points().add_factory(path, factory)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--file")
    parser.add_argument("--make-clip", action="store_true")
    parser.add_argument("--mp4v-file")
    parser.add_argument("--make-mp4v-clip", action="store_true")
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    Gst.init(None)
    if args.make_clip:
        clip = Gst.parse_launch(
            "videotestsrc num-buffers=200 pattern=ball ! video/x-raw,width=64,height=48,framerate=25/1 ! "
            "x264enc speed-preset=ultrafast key-int-max=25 ! video/x-h264,profile=baseline ! h264parse ! mux. "
            "audiotestsrc num-buffers=345 ! audio/x-raw,rate=44100,channels=2 ! avenc_aac ! aacparse ! mux. "
            "mp4mux name=mux ! filesink location=" + args.file)
        clip.set_state(Gst.State.PLAYING)
        clip.get_bus().timed_pop_filtered(30 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
        clip.set_state(Gst.State.NULL)
    if args.make_mp4v_clip:
        make_clip(MP4V_CLIP + args.mp4v_file)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    mount(server, "/live-latm", VIDEO + " " + AUDIO.format(pay="rtpmp4apay"))
    mount(server, "/live-generic", VIDEO + " " + AUDIO.format(pay="rtpmp4gpay"))
    if args.file:
        mount(server, "/file", "filesrc location=%s ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
              "rtph264pay name=pay0 pt=96 d.audio_0 ! queue ! aacparse ! rtpmp4gpay name=pay1 pt=97" % args.file)
    mount(server, "/live-h263p", "videotestsrc is-live=true pattern=ball ! "
          "video/x-raw,width=176,height=144,framerate=25/1 ! avenc_h263 ! rtph263ppay name=pay0 pt=96")
    mount(server, "/live-amr", "audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=8000,channels=1 ! "
          "amrnbenc ! rtpamrpay name=pay0 pt=97")
    if args.mp4v_file:
        mount(server, "/file-mp4v", "filesrc location=%s ! avidemux ! queue ! rtpmp4vpay name=pay0 pt=96" % args.mp4v_file)
    return serve(server, args.lifetime)


if __name__ == "__main__":
    sys.exit(main())
