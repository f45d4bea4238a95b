#!/usr/bin/python3
"""Browses for the program's advertisement for up to SECONDS and prints each instance as
"name port txt..." (needs Debian's python3-zeroconf: run with /usr/bin/python3).
Usage: browse.py SECONDS"""
import sys
import time

from zeroconf import ServiceBrowser, Zeroconf

TYPE = "_orvane._tcp.local."
found = {}


class Listener:
    def add_service(self, zc, type_, name):
        info = zc.get_service_info(type_, name, timeout=2000)
        if info:
            txt = sorted(k.decode() + "=" + (v or b"").decode() for k, v in info.properties.items())
            found[name] = f"{name} {info.port} {' '.join(txt)}"

    def update_service(self, zc, type_, name):
        self.add_service(zc, type_, name)

    def remove_service(self, zc, type_, name):
        pass


zc = Zeroconf()
try:
    ServiceBrowser(zc, TYPE, Listener())
    deadline = time.monotonic() + float(sys.argv[1])
    while not found and time.monotonic() < deadline:
        time.sleep(0.1)
finally:
    zc.close()
for line in found.values():
    print(line)
