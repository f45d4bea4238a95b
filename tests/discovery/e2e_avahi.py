"""End-to-end check of the advertisement next to the system's own responder (avahi).

Runs in a network, mount and host-name namespace of its own (it re-runs itself under
unshare), with a private D-Bus system bus and avahi-daemon started only there. Loopback
carries a deprecated IPv6 address next to a preferred one, which a responder that
announced its own idea of the host's addresses as unique records would fight over.
  1. avahi keeps its host name while the advertise program runs, and browsing and
     resolving find the service with port 8765;
     When the global IPv6 address goes away while it runs, its answers follow and avahi
     still sees nothing to object to;
  2. avahi-publish of our instance name (for another host name) meets a conflict, while
     avahi-browse -r keeps resolving ours to port 8765;
  3. closing the advertisement removes the service, avahi logs no goodbye for its own
     records and still holds its host name.
Usage: /usr/bin/python3 e2e_avahi.py ADVERTISE
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

HOST = "orvane-pc"
PORT = 8765
SERVICE = "_orvane._tcp"
# Waits until loopback carries multicast (routes in place, no tentative address).
NET_READY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "net-ready")

CONFIG = """[server]
host-name=%s
use-ipv4=yes
use-ipv6=yes
allow-interfaces=lo
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
""" % HOST


def fail(msg):
    print("FAIL: " + msg, flush=True)
    sys.exit(1)


def sh(*cmd):
    subprocess.run(cmd, check=True)


class Lines:
    """Collects a process's output lines (stdout and stderr together)."""

    def __init__(self, name, proc):
        self.name, self.lines, self.lock = name, [], threading.Lock()
        threading.Thread(target=self._read, args=(proc,), daemon=True).start()

    def _read(self, proc):
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            print("%s: %s" % (self.name, line), flush=True)
            with self.lock:
                self.lines.append(line)

    def has(self, text, unless=None):
        with self.lock:
            return any(text.lower() in l.lower() and not (unless and unless.lower() in l.lower()) for l in self.lines)


def wait_for(pred, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if pred():
            return
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def start(name, cmd):
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return proc, Lines(name, proc)


def browse():
    """avahi-browse -rtp: the resolved entries as (name, host, address, port, txt)."""
    out = subprocess.run(["avahi-browse", "-rtp", SERVICE], capture_output=True, text=True, timeout=30).stdout
    found = []
    for line in out.splitlines():
        f = line.split(";")
        if f[0] == "=" and len(f) >= 10:
            found.append((f[3], f[6], f[7], int(f[8]), f[9]))
    return found


def listed():
    """avahi-browse -tp without resolving: the instance names still listed."""
    out = subprocess.run(["avahi-browse", "-tp", SERVICE], capture_output=True, text=True, timeout=30).stdout
    return [line.split(";")[3] for line in out.splitlines() if line.startswith("+;")]


# What avahi logs when another responder fights over its records: a different idea of
# the host's addresses, a goodbye for records it owns, a record with another TTL, and a
# packet that did not come with IP TTL 255. A conflict that makes avahi withdraw a record
# it was still probing (our instance name, claimed by avahi-publish) is what we want.
AVAHI_OBJECTS = ("host name conflict", "conflicting record", "goodbye record for one of our records",
                 "record with bad ttl", "invalid ttl")
EXPECTED = "with local record to be"


def ask_by_multicast(name):
    """A query from port 5353, so the answer goes to the group where avahi hears it."""
    import dns.message
    q = dns.message.make_query(name, "SRV")
    q.flags = 0
    q.id = 0
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("169.254.77.7"))
        s.bind(("169.254.77.7", 5353))
        s.sendto(q.to_wire(), ("224.0.0.251", 5353))
    finally:
        s.close()


def resolves_host():
    r = subprocess.run(["avahi-resolve", "-n", HOST + ".local"], capture_output=True, text=True, timeout=10)
    return r.returncode == 0 and (HOST + ".local") in r.stdout


def host_name_kept(avahi):
    for text in AVAHI_OBJECTS:
        if avahi.has(text, unless=EXPECTED):
            fail("avahi logged: " + text)
    if not resolves_host():
        fail("avahi no longer resolves %s.local" % HOST)


def inside(advertise):
    sh("mount", "-t", "tmpfs", "tmpfs", "/run")
    os.makedirs("/run/dbus")
    sh("hostname", HOST)
    for cmd in (["ip", "link", "set", "lo", "up"], ["ip", "link", "set", "lo", "multicast", "on"],
                ["ip", "route", "add", "224.0.0.0/4", "dev", "lo"],
                ["ip", "-6", "route", "add", "local", "ff00::/8", "dev", "lo", "table", "local"],
                ["ip", "addr", "add", "169.254.77.7/16", "dev", "lo"],
                ["ip", "-6", "addr", "add", "fe80::77/64", "dev", "lo", "nodad"],
                ["ip", "-6", "addr", "add", "2001:db8::7/64", "dev", "lo", "nodad"],
                ["ip", "-6", "addr", "add", "2001:db8::99/64", "dev", "lo", "preferred_lft", "0", "nodad"]):
        subprocess.run(cmd, check="table" not in cmd)  # the local route may exist already
    sh(NET_READY, "--route4", "lo")
    sh("dbus-daemon", "--system", "--fork")
    conf = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
    conf.write(CONFIG)
    conf.close()
    procs = []
    try:
        avahi_proc, avahi = start("avahi", ["avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits",
                                            "--debug", "--file=" + conf.name])
        procs.append(avahi_proc)
        wait_for(lambda: avahi.has("Server startup complete"), 20, "avahi to start")
        wait_for(resolves_host, 10, "avahi to resolve its host name")

        # 1. Next to avahi.
        adv_proc, adv = start("advertise", [advertise, str(PORT), "60"])
        procs.append(adv_proc)
        wait_for(lambda: adv.has('mDNS advertising "_orvane._tcp.local" on :%d' % PORT), 10, "the advertise line")
        time.sleep(3)  # probes, both announcements, and time for avahi to object
        host_name_kept(avahi)
        ours = lambda: [e for e in browse() if e[0] == HOST]
        wait_for(lambda: ours(), 10, "avahi-browse to resolve " + HOST)
        entry = ours()[0]
        if entry[3] != PORT or entry[1] != HOST + ".local":
            fail("resolved %s" % (entry,))
        if '"proto=tcp"' not in entry[4] or '"mode=pointer"' not in entry[4]:
            fail("txt %s" % entry[4])
        print("browse ok: %s" % (entry,), flush=True)
        sh("ip", "-6", "addr", "del", "2001:db8::7/64", "dev", "lo")
        time.sleep(2)  # avahi withdraws the address; the program's next look-up misses it
        ask_by_multicast("%s._orvane._tcp.local." % HOST)
        time.sleep(2)
        host_name_kept(avahi)
        print("address removal ok", flush=True)

        # 2. Another host claims our instance name.
        pub_proc, pub = start("avahi-publish", ["avahi-publish", "-s", "-H", "laptop.local", HOST, SERVICE, "9999"])
        procs.append(pub_proc)
        wait_for(lambda: pub.has("collision"), 15, "avahi-publish to meet a conflict")
        wait_for(lambda: pub.has("Established"), 15, "avahi-publish to settle on another name")
        entries = browse()
        if not any(e[0] == HOST and e[3] == PORT for e in entries):
            fail("our instance no longer resolves to %d: %s" % (PORT, entries))
        if any(e[0] == HOST and e[3] != PORT for e in entries):
            fail("another host took our instance name: %s" % entries)
        if adv.has("is taken"):
            fail("the advertisement gave up its name")
        print("conflict ok: %s" % entries, flush=True)
        pub_proc.terminate()
        pub_proc.wait(10)
        # avahi withdraws the other host's service, and with it its own share of the service
        # type's enumeration record, before ours says goodbye: a goodbye for a shared record
        # avahi still holds is answered by avahi re-announcing it, which is not what this
        # test looks for.
        wait_for(lambda: set(listed()) == {HOST}, 15, "avahi to withdraw the other host's service")
        time.sleep(1)

        # 3. The goodbye.
        adv_proc.stdin.write(b"close\n")
        adv_proc.stdin.flush()
        wait_for(lambda: adv.has("closed"), 10, "the advertise program to close")
        wait_for(lambda: HOST not in listed(), 10, "the service to be removed")
        time.sleep(1)
        host_name_kept(avahi)
        print("goodbye ok", flush=True)
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        os.unlink(conf.name)
    print("PASS", flush=True)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        inside(sys.argv[2])
        return
    # A namespace of our own for network, mounts (a private /run for D-Bus and avahi) and
    # the host name; avahi never runs anywhere else.
    r = subprocess.run(["unshare", "-n", "-m", "-u", "--propagation", "private", sys.executable,
                        os.path.abspath(__file__), "--inside", sys.argv[1]], timeout=100)
    sys.exit(r.returncode)


if __name__ == "__main__":
    main()
