"""End-to-end check of the advertisement on a host with two interfaces.

Builds three network namespaces joined by veth pairs: the "pc" running the advertise
program, with pc0 (10.77.1.1/24, 2001:db8:1::1/64) towards a "phone" and pc1
(10.77.2.1/24, 2001:db8:2::1/64) towards an "other" network. Then:
  1. a browser on the phone's link finds the service with only pc0's addresses;
  2. raw legacy queries from each side are answered with that side's addresses only,
     with IP TTL / hop limit 255;
  3. legacy and unicast-response queries from addresses outside pc0's subnets (IPv4 and
     IPv6) get nothing.
Usage: /usr/bin/python3 e2e_links.py COMMAND [ARG...]   (the advertise program, or wine and it)
(The helper modes "browse" and "query" run inside a namespace through nsenter.)
"""
import json
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

PORT = 8765
SERVICE = "_orvane._tcp.local."
IP_RECVTTL, IP_TTL = 12, 2  # Linux values; the socket module lacks the first
# Waits until a namespace's links carry multicast (carrier, routes, no tentative address).
NET_READY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "net-ready")
PHONE_SIDE = {"10.77.1.1", "2001:db8:1::1"}
OTHER_SIDE = {"10.77.2.1", "2001:db8:2::1"}


def fail(msg):
    print("FAIL: " + msg, flush=True)
    sys.exit(1)


# ---- helper modes, inside a namespace ----

def browse(local):
    from zeroconf import IPVersion, ServiceBrowser, Zeroconf
    zc = Zeroconf(interfaces=[local], ip_version=IPVersion.V4Only)
    try:
        found = []
        ServiceBrowser(zc, SERVICE, handlers=[lambda zeroconf, service_type, name, state_change: found.append(name)])
        end = time.monotonic() + 10
        while not found and time.monotonic() < end:
            time.sleep(0.1)
        if not found:
            return {"error": "nothing found"}
        info = zc.get_service_info(SERVICE, found[0], timeout=3000)
        if info is None:
            return {"error": "no service info for " + found[0]}
        return {"name": info.name, "port": info.port, "addresses": sorted(info.parsed_addresses(IPVersion.All))}
    finally:
        zc.close()


def query(source, name, rdtype, unicast_response):
    """One query to the group from `source` (from port 5353 with the unicast-response bit,
    else from an ephemeral port): the reply's address records and IP TTL, or None."""
    import dns.message
    q = dns.message.make_query(name, rdtype)
    q.flags = 0
    q.id = random.randint(1, 65535)
    if unicast_response:
        q.question[0].rdclass = 0x8001
    v6 = ":" in source
    s = socket.socket(socket.AF_INET6 if v6 else socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.settimeout(1.0)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        port = 5353 if unicast_response else 0
        if v6:
            index = socket.if_nametoindex(os.environ["E2E_IFACE"])
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, index)
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_RECVHOPLIMIT, 1)
            s.bind((source, port, 0, 0))
            s.sendto(q.to_wire(), ("ff02::fb", 5353, 0, index))
        else:
            s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
            s.setsockopt(socket.IPPROTO_IP, IP_RECVTTL, 1)
            s.bind((source, port))
            s.sendto(q.to_wire(), ("224.0.0.251", 5353))
        end = time.monotonic() + 1.0
        while time.monotonic() < end:
            try:
                data, anc, _, _ = s.recvmsg(9000, 256)
            except socket.timeout:
                break
            r = dns.message.from_wire(data)
            if r.id != q.id:
                continue
            ttl = None
            for level, kind, value in anc:
                if (level, kind) in ((socket.IPPROTO_IP, IP_TTL), (socket.IPPROTO_IPV6, socket.IPV6_HOPLIMIT)):
                    ttl = struct.unpack("i", value[:4])[0]
            addrs = sorted(rd.to_text() for rrset in r.answer + r.additional
                           if rrset.rdtype in (1, 28) for rd in rrset)
            return {"addresses": addrs, "ttl": ttl}
        return None
    finally:
        s.close()


# ---- the test ----

class Namespace:
    """A network namespace held open by a sleeping process that the test started."""

    def __init__(self):
        self.proc = subprocess.Popen(["unshare", "-n", "sleep", "120"])
        self.pid = self.proc.pid
        end = time.monotonic() + 5
        while os.readlink("/proc/%d/ns/net" % self.pid) == os.readlink("/proc/self/ns/net"):
            if time.monotonic() > end:
                fail("namespace not created")
            time.sleep(0.02)

    def cmd(self, *args):
        return ["nsenter", "-t", str(self.pid), "-n"] + list(args)

    def run(self, *args):
        subprocess.run(self.cmd(*args), check=True)

    def helper(self, *args, iface=None):
        env = dict(os.environ, E2E_IFACE=iface or "")
        out = subprocess.run(self.cmd(sys.executable, os.path.abspath(__file__), *args), env=env,
                             capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            fail("helper %s: %s" % (args, out.stderr))
        return json.loads(out.stdout)

    def close(self):
        self.proc.kill()
        self.proc.wait()


def setup(pc, phone, other):
    for ns in (pc, phone, other):
        # Addresses are usable at once, so the program finds them preferred at start.
        ns.run("sysctl", "-q", "-w", "net.ipv6.conf.all.accept_dad=0", "net.ipv6.conf.default.accept_dad=0")
        ns.run("ip", "link", "set", "lo", "up")
    subprocess.run(["ip", "link", "add", "pc0", "netns", str(pc.pid), "type", "veth", "peer", "name", "ph0",
                    "netns", str(phone.pid)], check=True)
    subprocess.run(["ip", "link", "add", "pc1", "netns", str(pc.pid), "type", "veth", "peer", "name", "ot0",
                    "netns", str(other.pid)], check=True)
    for ns, iface, addrs in ((pc, "pc0", ["10.77.1.1/24", "2001:db8:1::1/64"]),
                             (pc, "pc1", ["10.77.2.1/24", "2001:db8:2::1/64"]),
                             (phone, "ph0", ["10.77.1.2/24", "10.99.0.5/24", "2001:db8:1::2/64", "2001:db8:9::5/64"]),
                             (other, "ot0", ["10.77.2.2/24", "2001:db8:2::2/64"])):
        for a in addrs:
            ns.run("ip", "addr", "add", a, "dev", iface, *(["nodad"] if ":" in a else []))
        ns.run("ip", "link", "set", iface, "up")
    # The pc could reply to the phone's foreign addresses: only the responder's own
    # on-link rule keeps it from answering them.
    pc.run("ip", "route", "add", "10.99.0.0/24", "dev", "pc0")
    pc.run("ip", "-6", "route", "add", "2001:db8:9::/64", "dev", "pc0")
    # The kernel reports a veth's carrier, and then adds its ff00::/8 route, some time after
    # the link is set up: nothing is sent before every link is ready.
    pc.run(NET_READY, "pc0", "pc1")
    phone.run(NET_READY, "ph0")
    other.run(NET_READY, "ot0")


def check_reply(what, reply, side):
    if reply is None:
        fail(what + ": no reply")
    addrs = set(reply["addresses"])
    if not addrs or not addrs <= side:
        fail("%s: addresses %s" % (what, sorted(addrs)))
    if reply["ttl"] != 255:
        fail("%s: IP TTL %s" % (what, reply["ttl"]))
    print("%s ok: %s" % (what, sorted(addrs)), flush=True)


def test(advertise):
    """`advertise`: the command that runs the advertise program."""
    host = socket.gethostname()
    instance = "%s.%s" % (host, SERVICE)
    spaces = []
    proc = None
    prefix = None
    try:
        pc, phone, other = Namespace(), Namespace(), Namespace()
        spaces = [pc, phone, other]
        setup(pc, phone, other)
        env = None
        if os.path.basename(advertise[0]) == "wine":
            # Wine's server makes the sockets, in its own namespace: the program gets a prefix
            # of its own, made inside the pc's namespace, so that its server runs there and the
            # run's server is left alone.
            prefix = tempfile.mkdtemp(prefix="orvane-links-")
            env = dict(os.environ, WINEPREFIX=prefix)
            subprocess.run(pc.cmd("wineboot", "-i"), env=env, check=True, timeout=120,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proc = subprocess.Popen(pc.cmd(*advertise, str(PORT), "60"), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, env=env)
        lines = []
        threading.Thread(target=lambda: [lines.append(l.decode()) or print("advertise: " + l.decode().rstrip())
                                         for l in proc.stdout], daemon=True).start()
        end = time.monotonic() + 10
        while not any("mDNS advertising" in l for l in lines):
            if time.monotonic() > end or proc.poll() is not None:
                fail("no advertise line")
            time.sleep(0.05)

        # 1. A browser on the phone's link.
        seen = phone.helper("browse", "10.77.1.2")
        if "error" in seen:
            fail("browse: " + seen["error"])
        if seen["name"] != instance or seen["port"] != PORT:
            fail("browse: %s" % seen)
        if not set(seen["addresses"]) <= PHONE_SIDE or "10.77.1.1" not in seen["addresses"]:
            fail("browse: addresses %s" % seen["addresses"])
        print("browse ok: %s" % seen, flush=True)

        # 2. Each side hears its own addresses.
        check_reply("legacy IPv4 from the phone", phone.helper("query", "10.77.1.2", instance, "SRV", ""), PHONE_SIDE)
        check_reply("legacy IPv6 from the phone",
                    phone.helper("query", "2001:db8:1::2", instance, "SRV", "", iface="ph0"), PHONE_SIDE)
        check_reply("unicast-response IPv4 from the phone",
                    phone.helper("query", "10.77.1.2", SERVICE, "PTR", "qu"), PHONE_SIDE)
        check_reply("legacy IPv4 from the other side", other.helper("query", "10.77.2.2", instance, "SRV", ""), OTHER_SIDE)

        # 3. Nothing for senders outside the interface's subnets.
        for what, source, kind, iface in (("legacy IPv4", "10.99.0.5", "", None),
                                          ("unicast-response IPv4", "10.99.0.5", "qu", None),
                                          ("legacy IPv6", "2001:db8:9::5", "", "ph0")):
            reply = phone.helper("query", source, instance, "SRV", kind, iface=iface)
            if reply is not None:
                fail("%s from off-link %s answered: %s" % (what, source, reply))
            print("%s from off-link %s ignored" % (what, source), flush=True)
        proc.stdin.write(b"close\n")
        proc.stdin.flush()
        proc.wait(10)
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        for ns in spaces:
            ns.close()
        if prefix:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix), check=False)
            shutil.rmtree(prefix, ignore_errors=True)
    print("PASS", flush=True)


def main():
    if sys.argv[1] == "browse":
        print(json.dumps(browse(sys.argv[2])))
    elif sys.argv[1] == "query":
        print(json.dumps(query(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5] == "qu")))
    else:
        test(sys.argv[1:])


if __name__ == "__main__":
    main()
