#!/usr/bin/python3
"""Listens on the IPv4 multicast DNS group for up to SECONDS and prints, one line each as
they come, what the program's responses say of its service "_orvane._tcp.local.":
  "announce ADDRESS" for each address record of a response that also holds the service's SRV
  record with a TTL above 0; "withdraw ADDRESS" for each address record with TTL 0;
  "goodbye" for a response whose SRV record has TTL 0.
Ends early once a line holding STOP (if given) was printed. Needs Debian's python3-dnspython
(run with /usr/bin/python3).
Usage: mdns_watch.py SECONDS [STOP]"""
import socket
import struct
import sys
import time

import dns.message
import dns.rdatatype

seconds = float(sys.argv[1])
stop = sys.argv[2] if len(sys.argv) > 2 else None

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", 5353))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, struct.pack("4s4s", socket.inet_aton("224.0.0.251"),
                                                                      socket.inet_aton("0.0.0.0")))
print("listening", flush=True)
deadline = time.monotonic() + seconds
while time.monotonic() < deadline:
    s.settimeout(max(0.05, deadline - time.monotonic()))
    try:
        data, _ = s.recvfrom(9000)
    except socket.timeout:
        break
    try:
        m = dns.message.from_wire(data)
    except Exception:
        continue
    if not m.flags & 0x8000:
        continue
    lines = []
    srv = [r for r in m.answer if r.rdtype == dns.rdatatype.SRV and "_orvane._tcp.local." in r.name.to_text()]
    for rrset in m.answer:
        if rrset.rdtype not in (dns.rdatatype.A, dns.rdatatype.AAAA):
            continue
        for rd in rrset:
            if rrset.ttl == 0:
                lines.append("withdraw " + rd.address)
            elif srv and srv[0].ttl > 0:
                lines.append("announce " + rd.address)
    if srv and srv[0].ttl == 0:
        lines.append("goodbye")
    for line in lines:
        print(line, flush=True)
    if stop and any(stop in line for line in lines):
        break
