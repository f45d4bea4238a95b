#!/usr/bin/env python3
"""A phone from a given source address that may have to wait for approval: says hello with
the app code the welcome announced and sends MOVE, then a ping every 0.2 s; once GO_FILE
exists (when one is given) it sends MOVE again. Prints "pong" for each answer and "closed"
when the server closes the connection; gives up after SECONDS.

Usage: waiting_phone.py SOURCE PORT MOVE SECONDS [GO_FILE]
"""
import json
import os
import socket
import sys
import time

src, port, move, seconds = sys.argv[1], int(sys.argv[2]), (sys.argv[3] + "\n").encode(), float(sys.argv[4])
go = sys.argv[5] if len(sys.argv) > 5 else None
s = socket.create_connection((src, port), timeout=5, source_address=(src, 0))
f = s.makefile("rwb")
code = json.loads(f.readline())["appCode"]
f.readline()
f.write((json.dumps({"type": "hello", "appCode": code}) + "\n").encode() + move)
f.flush()
sent_go = False
end = time.time() + seconds
while time.time() < end:
    try:
        if go and not sent_go and os.path.exists(go):
            f.write(move)
            sent_go = True
        f.write(b'{"type":"ping"}\n')
        f.flush()
        line = f.readline()
    except OSError:
        line = b""
    if not line:
        print("closed", flush=True)
        break
    if b"pong" in line:
        print("pong", flush=True)
    time.sleep(0.2)
