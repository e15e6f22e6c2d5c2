#!/usr/bin/env python3
"""A scripted HTTP/1.1 server for the streaming client's tests (loopback only).

Serves the files of ROOT, with the behaviour chosen by the first component of the
request path (the rest names the file):

  /plain/F     200 with Content-Length; the connection stays open for more requests
  /chunked/F   the chunked coding: uneven chunks, a chunk extension and a trailer
  /close/F     no Content-Length: the body ends with the connection
  /split/F     the head arrives in slices (split inside a line and inside CR LF)
  /slow/F      the first 16 KiB at once, then 4 KiB every 25 ms
  /trickle/F   the first 8 KiB at once, then 1 KiB every 150 ms (slower than playing)
  /slowtail/F  all but the last 4 KiB at once, then 512 bytes every 50 ms (an index at
               the end of the file arrives last)
  /pace16k/F   the body at 16 KiB/s (1 KiB every 1/16 s), from its first byte; any
               "pace<N>k" paces at N KiB/s
  /closepace8k/F  no Content-Length: the body at 8 KiB/s (any "closepace<N>k" at N
               KiB/s), then the close
  /chunkcut/F  the chunked coding, every byte of the body but no final chunk, then the close
  /closereset/F  no Content-Length: half the body, then a reset of the connection
  /http10reset/F  an HTTP/1.0 response without Content-Length: half the body, then a reset
  /lfhead/F    200 with Content-Length, the head's lines ending in a bare LF
  /resetcut90/F  an HTTP/1.0 response without Content-Length: 90 % of the body at
               16 KiB/s, then a reset (an unsized download that ends early)
  /cut90/F     Content-Length of the whole file, 90 % of the body at 16 KiB/s, then the
               close (a download that ends early)
  /stall95/F   Content-Length of the whole file, 95 % of the body at 16 KiB/s, then 30 s
               of silence, then the close (a download that stops making progress)
  /front<P>/F  Content-Length of the whole file, the first P % of the body at once, then
               one byte a second (so that the client's stall limit does not end the
               download) until a request for /release/F, then the rest at once; after
               120 s without a release the connection closes (a cut download)
  /release/F   lets the held bodies of F go on; answers 200 with an empty body
  /endless/F   no Content-Length: the file, then zeros, as fast as the client takes
               them, until the client goes away
  /stall/F     half the body, then 8 s of silence, then the connection closes
  /stallfront/F  100 bytes of the body, then 8 s of silence, then the close
  /cut/F       Content-Length of the whole file, half the body, then the close
  /long/F      the whole file and 1,000 bytes more than its Content-Length
  /lie/F       Content-Length: 10,000,000,000, then the file and the close
  /badchunk/F  a chunk size line that is not hexadecimal
  /status/N    status N (301 and 302 with a Location) and a short body
  /silent/     accepts the request and never answers
  /bighead/    a head of 40,000 bytes that never ends
  /garbage/    a response that is not HTTP
  /echo/       the request as received (head and body) as the body

Prints "PORT <n>" on its first line, then serves until killed or --lifetime runs out.
With --request-log FILE, the path of every request is appended to FILE, one a line.
"""
import argparse
import os
import socket
import struct
import sys
import threading
import time

# Per file name, the events of the bodies /front<P>/ holds back until a release.
HELD = {}
HELD_LOCK = threading.Lock()
HOLD_LIMIT_S = 120


def hold(name):
    event = threading.Event()
    with HELD_LOCK:
        HELD.setdefault(os.path.basename(name), []).append(event)
    return event


def release(name):
    with HELD_LOCK:
        for event in HELD.pop(os.path.basename(name), []):
            event.set()

# The paced modes: (bytes sent at once, negative for all but that many; bytes per piece
# after that; seconds before each piece).
PACED = {
    "slow": (16384, 4096, 0.025),
    "trickle": (8192, 1024, 0.15),
    "slowtail": (-4096, 512, 0.05),
}


def send_paced(conn, body, kib_per_s):
    """Sends body in 1 KiB pieces at kib_per_s, keeping to the pace over the whole body."""
    start = time.monotonic()
    for i, pos in enumerate(range(0, len(body), 1024)):
        delay = start + i / kib_per_s - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        conn.sendall(body[pos:pos + 1024])


def read_request(conn, pending):
    """Reads one request (head and a Content-Length body); returns (raw, path, rest)."""
    data = pending
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, None, b""
        data += chunk
    head_end = data.index(b"\r\n\r\n") + 4
    head = data[:head_end]
    length = 0
    for line in head.split(b"\r\n")[1:]:
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1].strip())
    while len(data) < head_end + length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        data += chunk
    raw = data[:head_end + length]
    path = head.split(b" ")[1].decode("latin-1")
    return raw, path, data[head_end + length:]


def head(status, fields, version="HTTP/1.1", eol="\r\n"):
    reason = {200: "OK", 301: "Moved Permanently", 302: "Found", 404: "Not Found",
              500: "Internal Server Error"}.get(status, "Status")
    lines = ["%s %d %s" % (version, status, reason)] + ["%s: %s" % f for f in fields]
    return (eol.join(lines) + eol + eol).encode("latin-1")


def reset(conn):
    """Ends the connection with a reset (RST) instead of an orderly close."""
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def chunked(body, final=True):
    out = b""
    sizes = [1, 7, 100, 4093, 30001]
    pos = 0
    i = 0
    while pos < len(body):
        n = min(sizes[i % len(sizes)], len(body) - pos)
        ext = ";note=x" if i == 1 else ""
        out += b"%x%s\r\n" % (n, ext.encode()) + body[pos:pos + n] + b"\r\n"
        pos += n
        i += 1
    return out + (b"0\r\nX-Trailer: done\r\n\r\n" if final else b"")


def serve(conn, root, request_log):
    pending = b""
    try:
        while True:
            raw, path, pending = read_request(conn, pending)
            if raw is None:
                return
            if request_log:
                with open(request_log, "a") as log:
                    log.write(path + "\n")
            parts = path.lstrip("/").split("/", 1)
            mode = parts[0]
            name = parts[1].split("?")[0] if len(parts) > 1 else ""
            body = b""
            if mode == "release":
                release(name)
                conn.sendall(head(200, [("Content-Length", "0")]))
                continue
            if name and mode not in ("status", "echo"):
                try:
                    with open(os.path.join(root, os.path.basename(name)), "rb") as f:
                        body = f.read()
                except OSError:
                    conn.sendall(head(404, [("Content-Length", "9")]) + b"not found")
                    continue
            length = [("Content-Length", str(len(body)))]
            if mode == "plain":
                conn.sendall(head(200, length) + body)
                continue
            if mode == "echo":
                conn.sendall(head(200, [("Content-Length", str(len(raw)))]) + raw)
                continue
            if mode == "chunked":
                conn.sendall(head(200, [("Transfer-Encoding", "chunked")]) + chunked(body))
                continue
            if mode == "close":
                conn.sendall(head(200, [("Connection", "close")]) + body)
            elif mode == "split":
                text = head(200, length)
                for slice in (text[:7], text[7:20], text[20:-3], text[-3:-1], text[-1:]):
                    conn.sendall(slice)
                    time.sleep(0.05)
                conn.sendall(body)
                continue
            elif mode in PACED:
                front, piece, delay = PACED[mode]
                front = front if front >= 0 else max(len(body) + front, 0)
                conn.sendall(head(200, length) + body[:front])
                for pos in range(front, len(body), piece):
                    time.sleep(delay)
                    conn.sendall(body[pos:pos + piece])
                continue
            elif mode.startswith("pace") and mode.endswith("k") and mode[4:-1].isdigit():
                conn.sendall(head(200, length))
                send_paced(conn, body, int(mode[4:-1]))
                continue
            elif mode.startswith("closepace") and mode.endswith("k") and mode[9:-1].isdigit():
                conn.sendall(head(200, [("Connection", "close")]))
                send_paced(conn, body, int(mode[9:-1]))
            elif mode == "chunkcut":
                conn.sendall(head(200, [("Transfer-Encoding", "chunked")]) + chunked(body, final=False))
            elif mode in ("closereset", "http10reset"):
                version = "HTTP/1.0" if mode == "http10reset" else "HTTP/1.1"
                conn.sendall(head(200, [("Connection", "close")], version) + body[:len(body) // 2])
                time.sleep(0.2)
                reset(conn)
                return
            elif mode == "resetcut90":
                conn.sendall(head(200, [("Connection", "close")], "HTTP/1.0"))
                send_paced(conn, body[:len(body) * 9 // 10], 16)
                time.sleep(0.5)
                reset(conn)
                return
            elif mode == "lfhead":
                conn.sendall(head(200, length, eol="\n") + body)
                continue
            elif mode.startswith("front") and mode[5:].isdigit():
                front = len(body) * int(mode[5:]) // 100
                held = hold(name)
                conn.sendall(head(200, length) + body[:front])
                deadline = time.monotonic() + HOLD_LIMIT_S
                while not held.wait(1) and time.monotonic() < deadline and front < len(body) - 1:
                    conn.sendall(body[front:front + 1])
                    front += 1
                if held.is_set():
                    conn.sendall(body[front:])
                    continue
            elif mode == "cut90":
                conn.sendall(head(200, length))
                send_paced(conn, body[:len(body) * 9 // 10], 16)
            elif mode == "stall95":
                conn.sendall(head(200, length))
                send_paced(conn, body[:len(body) * 95 // 100], 16)
                time.sleep(30)
            elif mode == "endless":
                conn.sendall(head(200, [("Connection", "close")]) + body)
                zeros = bytes(65536)
                while True:
                    conn.sendall(zeros)
            elif mode == "stall":
                conn.sendall(head(200, length) + body[:len(body) // 2])
                time.sleep(8)
            elif mode == "stallfront":
                conn.sendall(head(200, length) + body[:100])
                time.sleep(8)
            elif mode == "cut":
                conn.sendall(head(200, length) + body[:len(body) // 2])
            elif mode == "long":
                conn.sendall(head(200, length) + body + b"\xAA" * 1000)
            elif mode == "lie":
                conn.sendall(head(200, [("Content-Length", "10000000000")]) + body)
            elif mode == "badchunk":
                conn.sendall(head(200, [("Transfer-Encoding", "chunked")]) + b"10\r\n" + b"x" * 16 +
                             b"\r\nzz\r\n")
            elif mode == "status":
                code = int(name or "500")
                fields = [("Content-Length", "4")]
                if code in (301, 302):
                    fields.append(("Location", "/plain/elsewhere"))
                conn.sendall(head(code, fields) + b"body")
                continue
            elif mode == "silent":
                time.sleep(30)
            elif mode == "bighead":
                conn.sendall(b"HTTP/1.1 200 OK\r\n" + b"X-Filler: " + b"y" * 40000)
                time.sleep(10)
            elif mode == "garbage":
                conn.sendall(b"HELLO THERE\r\n\r\n")
            return
    except OSError:
        return
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--lifetime", type=float, default=300)
    parser.add_argument("--request-log")
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    deadline = time.monotonic() + args.lifetime
    listener.settimeout(0.5)
    while time.monotonic() < deadline:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        conn.settimeout(None)
        threading.Thread(target=serve, args=(conn, args.root, args.request_log), daemon=True).start()
    sys.exit(0)


if __name__ == "__main__":
    main()
