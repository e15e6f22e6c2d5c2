"""The serving loop of the test servers built on GStreamer's RTSP server."""
import threading


def serve(server, lifetime):
    """Attaches the server, announces its port on stdout as "PORT <n>" (what the tests
    wait for) and serves until killed or lifetime seconds passed; the exit status."""
    from gi.repository import GLib  # after the caller's gi.require_version and Gst.init

    if not server.attach(None):
        return 1
    print("PORT %d" % server.get_bound_port(), flush=True)
    loop = GLib.MainLoop()
    threading.Timer(lifetime, loop.quit).start()
    loop.run()
    return 0
