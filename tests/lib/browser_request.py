#!/usr/bin/env python3
"""What a web page can make a browser send to the server: an HTTP POST (a no-cors fetch or a
text/plain form) whose body is a hello and commands, and a WebSocket upgrade followed by the
same lines. For each, reads what the server sends until it closes the connection.

Usage: browser_request.py PORT APP_CODE LINE...
Prints one line per request: "closed after N lines" or "still open after N lines".
"""
import http.client
import socket
import sys

port, app_code, lines = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
body = ('{"type":"hello","appCode":"%s"}\n' % app_code + "".join(l + "\n" for l in lines)).encode()


def drain(sock):
    """Reads until the server closes (or 5 s pass); returns (closed, lines received)."""
    sock.settimeout(5)
    got = b""
    try:
        while True:
            chunk = sock.recv(4096)
            if not chunk:
                return True, got.count(b"\n")
            got += chunk
    except ConnectionResetError:
        return True, got.count(b"\n")
    except socket.timeout:
        return False, got.count(b"\n")


def report(closed, n):
    print(("closed" if closed else "still open") + " after %d lines" % n, flush=True)


# The POST, through Python's own HTTP client, shaped as a browser's.
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
conn.request("POST", "/", body=body, headers={
    "Content-Type": "text/plain;charset=UTF-8", "Origin": "http://page.example",
    "Sec-Fetch-Mode": "no-cors", "User-Agent": "Mozilla/5.0"})
report(*drain(conn.sock))
conn.close()

# The WebSocket upgrade, the lines following at once.
with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
    s.sendall(b"GET /socket HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
              b"Origin: http://page.example\r\n\r\n" % port + body)
    report(*drain(s))
