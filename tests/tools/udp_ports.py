"""Free UDP ports for the test senders that stream RTP to a port pair of their own."""
import socket


def free_ports():
    """An even port P with P..P+3 free for UDP (RTP and RTCP of two tracks)."""
    for _ in range(50):
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind(("0.0.0.0", 0))
        base = probe.getsockname()[1] & ~1
        probe.close()
        if base + 3 > 65535:
            continue
        held = []
        try:
            for port in range(base, base + 4):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                held.append(s)
                s.bind(("0.0.0.0", port))
            return base
        except OSError:
            continue
        finally:
            for s in held:
                s.close()
    raise SystemExit("no free ports")
