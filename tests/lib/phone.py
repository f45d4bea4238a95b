#!/usr/bin/env python3
"""A minimal phone for the end-to-end test: connects, reads the greeting, says hello with
the app code the welcome announced, sends each JSON line given, then holds the connection
for HOLD seconds.

Usage: phone.py PORT HOLD LINE...   Prints the greeting lines.
"""
import json
import socket
import sys
import time

port, hold = int(sys.argv[1]), float(sys.argv[2])
with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
    f = s.makefile("rwb")
    welcome = f.readline().decode()
    connected = f.readline().decode()
    print(welcome.rstrip(), connected.rstrip(), sep="\n", flush=True)
    app_code = json.loads(welcome)["appCode"]
    f.write((json.dumps({"type": "hello", "appCode": app_code}) + "\n").encode())
    for line in sys.argv[3:]:
        f.write((line + "\n").encode())
        f.flush()
        time.sleep(0.05)
    f.flush()
    time.sleep(hold)
