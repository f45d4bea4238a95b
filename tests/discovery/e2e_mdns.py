"""End-to-end check of the advertisement, run inside a private network namespace.

Starts the advertise program (the command after the arguments), then:
  1. a DNS-SD browser for "_orvane._tcp.local." finds the instance named after the host,
     with port 8765, target HOST.local., the three TXT strings in order and the addresses;
  2. raw queries from an ordinary port (IPv4 and IPv6) are answered by unicast as the answering table says
     (legacy unicast: ID and question echoed, TTLs of at most 10 s, no cache-flush bit);
  3. closing the advertisement sends the goodbye and the browser sees the service removed.
The instance must be named after this machine's host name (Wine reports the same one).
Usage: /usr/bin/python3 e2e_mdns.py COMMAND [ARG...]
"""
import os
import random
import signal
import socket
import subprocess
import sys
import threading
import time

import dns.message
import dns.rdatatype
import dns.flags
from zeroconf import IPVersion, ServiceBrowser, ServiceStateChange, Zeroconf

PORT = 8765
SERVICE = "_orvane._tcp.local."
TXT = [b"proto=tcp", b"product=Orvane", b"mode=pointer"]
GROUP = "224.0.0.251"


def fail(msg):
    print("FAIL: " + msg, flush=True)
    sys.exit(1)


def wait_for(pred, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if pred():
            return
        time.sleep(0.05)
    fail("timed out waiting for " + what)


class Output:
    """Collects the advertise program's output lines."""

    def __init__(self, proc):
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(proc,), daemon=True).start()

    def _read(self, proc):
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            print("advertise: " + line, flush=True)
            with self.lock:
                self.lines.append(line)

    def has(self, text):
        with self.lock:
            return any(text in l for l in self.lines)


def raw_query(name, rdtype, timeout=1.0, v6=False):
    """One query from an ephemeral port to the group; returns the unicast reply or None."""
    q = dns.message.make_query(name, rdtype)
    q.flags = 0
    q.id = random.randint(1, 65535)
    s = socket.socket(socket.AF_INET6 if v6 else socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.settimeout(timeout)
        if v6:
            lo = socket.if_nametoindex("lo")
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, lo)
            s.bind(("fe80::77", 0, 0, lo))
            s.sendto(q.to_wire(), ("ff02::fb", 5353, 0, lo))
        else:
            s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("169.254.77.7"))
            s.bind(("169.254.77.7", 0))
            s.sendto(q.to_wire(), (GROUP, 5353))
        try:
            data, _ = s.recvfrom(9000)
        except socket.timeout:
            return q, None
        return q, dns.message.from_wire(data)
    finally:
        s.close()


def rr_summary(section):
    out = []
    for rrset in section:
        for rd in rrset:
            out.append((rrset.name.to_text(), dns.rdatatype.to_text(rrset.rdtype), rrset.ttl, rd.to_text()))
    return out


def check_legacy(reply, query, host):
    if reply.id != query.id:
        fail("reply id %d, query id %d" % (reply.id, query.id))
    if not reply.flags & dns.flags.QR or not reply.flags & dns.flags.AA:
        fail("reply flags %#x" % reply.flags)
    if [q.to_text() for q in reply.question] != [q.to_text() for q in query.question]:
        fail("question not echoed: %s" % reply.question)
    for rrset in reply.answer + reply.additional:
        if rrset.ttl > 10:
            fail("legacy reply TTL %d for %s" % (rrset.ttl, rrset.name))
    # dnspython folds the cache-flush bit into the class; IN means it is clear.
    for rrset in reply.answer + reply.additional:
        if rrset.rdclass != 1:
            fail("class %d on %s" % (rrset.rdclass, rrset.name))


def main():
    host = socket.gethostname()
    cmd = sys.argv[1:]
    instance = "%s.%s" % (host, SERVICE)
    signal.alarm(90)

    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = Output(proc)
    zc = None
    try:
        wait_for(lambda: out.has("mDNS advertising") or proc.poll() is not None, 30, "the advertise line")
        if not out.has('mDNS advertising "_orvane._tcp.local" on :%d' % PORT):
            fail("no advertise line")

        # 1. Browse.
        zc = Zeroconf(interfaces=["169.254.77.7"], ip_version=IPVersion.V4Only)
        events = []
        lock = threading.Lock()

        def on_change(zeroconf, service_type, name, state_change):
            with lock:
                events.append((name, state_change))

        browser = ServiceBrowser(zc, SERVICE, handlers=[on_change])
        seen = lambda state: lambda: any(n == instance and s == state for n, s in list(events))
        wait_for(seen(ServiceStateChange.Added), 10, "the browser to find " + instance)
        info = zc.get_service_info(SERVICE, instance, timeout=3000)
        if info is None:
            fail("no service info for " + instance)
        if info.port != PORT:
            fail("port %s" % info.port)
        if info.server != host + ".local.":
            fail("target %s" % info.server)
        strings, i = [], 0
        while i < len(info.text):
            n = info.text[i]
            strings.append(info.text[i + 1:i + 1 + n])
            i += 1 + n
        if strings != TXT:
            fail("TXT strings %s" % strings)
        addrs = info.parsed_addresses(IPVersion.All)
        # Loopback's addresses: its IPv4 link-local one and, having no global IPv6 address,
        # its preferred link-local IPv6 one.
        if sorted(addrs) != ["169.254.77.7", "fe80::77"]:
            fail("addresses %s" % addrs)
        print("browse ok: %s port %d addresses %s" % (info.name, info.port, addrs), flush=True)

        # 2. Raw queries, answered by name as the table says.
        q, r = raw_query(SERVICE, "PTR")
        if r is None:
            fail("no reply to the service PTR query")
        check_legacy(r, q, host)
        ans, add = rr_summary(r.answer), rr_summary(r.additional)
        if [(a[0], a[1], a[3]) for a in ans] != [(SERVICE, "PTR", instance)]:
            fail("service query answers %s" % ans)
        types = sorted(a[1] for a in add)
        if types[:3] != ["A", "AAAA", "SRV"] or "TXT" not in types:
            fail("service query additionals %s" % add)
        srv = [a for a in add if a[1] == "SRV"][0]
        if srv[3] != "0 0 %d %s.local." % (PORT, host):
            fail("srv %s" % (srv,))

        q, r = raw_query("_services._dns-sd._udp.local.", "PTR")
        if r is None:
            fail("no reply to the enumeration query")
        check_legacy(r, q, host)
        ans = rr_summary(r.answer)
        if [(a[0], a[1], a[3]) for a in ans] != [("_services._dns-sd._udp.local.", "PTR", SERVICE)] or r.additional:
            fail("enumeration answers %s" % ans)

        q, r = raw_query(instance, "TXT")
        if r is None:
            fail("no reply to the instance TXT query")
        check_legacy(r, q, host)
        types = sorted(a[1] for a in rr_summary(r.answer))
        if types != ["A", "AAAA", "PTR", "PTR", "SRV", "TXT"]:
            fail("instance answers %s" % rr_summary(r.answer))

        q, r = raw_query(instance, "SRV", v6=True)
        if r is None:
            fail("no reply over IPv6 to the instance SRV query")
        check_legacy(r, q, host)
        if len(r.answer) < 4:
            fail("instance answers over IPv6 %s" % rr_summary(r.answer))

        q, r = raw_query(host + ".local.", "A", timeout=0.5)
        if r is not None:
            fail("host name query answered: %s" % r)
        print("raw queries ok", flush=True)

        # 3. Close: the goodbye removes the service from the browser.
        proc.stdin.write(b"close\n")
        proc.stdin.flush()
        wait_for(seen(ServiceStateChange.Removed), 10, "the browser to see the service removed")
        wait_for(lambda: out.has("closed"), 10, "the advertise program to close")
        print("goodbye ok", flush=True)
        browser.cancel()
    finally:
        if zc is not None:
            zc.close()
        if proc.poll() is None:
            proc.kill()
        proc.wait()
    print("PASS", flush=True)


if __name__ == "__main__":
    main()
