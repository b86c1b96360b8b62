#!/usr/bin/env python3
"""What keeping the rest of the network costs the real programs: a scripted PC92 peer (a
DXSpider that dialled in) over qzfront's telnet port, and telnet users sending SH/DX.

  bench/network_cost.py [--bin build] [--base-bin DIR] [--only NAME ...] [--keep]

With --base-bin every figure is measured for both builds in one run and printed side by
side. The figures, each on a fresh home:

  burst     a burst of 200,000 peer users (20 a record, one write), then of 8,000 new nodes
            (a chain of C records), then the 200,000 users again while a telnet connection
            opens and closes every 50 ms; the replies of two users' SH/DX, sent every 20 ms
            meanwhile: how many took over 100 ms and the worst
  spots     a burst of 100,000 spots from the peer (one write); the replies of two users'
            SH/DX every 20 ms meanwhile, one who gets the spots and one who has turned them
            off: how many took over 100 ms and the worst, each
  churn     200,000 (and 20,000) peer users, then a minute of 30 changes a second (a user
            of the peer logs out or in): the loop thread's CPU seconds, the MB the node
            wrote besides what went to the front end and the MB that reached the disk, the
            node's memory at the end
  records   250 and 5,000 nodes, then 30 records a second for 30 s: a user of a far node
            logs in or out, or a far node gains or loses a leaf; the loop thread's CPU per
            record
  cut       the peer names 40,000 nodes linked to it, then one C record of it names none:
            the loop thread's CPU for that record

The loop thread's CPU comes from the scheduler's figure of the node's main thread. What the
node wrote is told twice, from /proc/PID/io: the bytes it handed to the kernel (wchar) less
what reached our sockets; and the bytes it sent to the disk (write_bytes), which counts a
page each time a write dirties it again: a line appended after a sync costs its whole 4 KB
page again."""

import argparse
import datetime
import os
import shutil
import socket
import tempfile
import threading
import time

from qzbench import NODE_CALL, Programs, status, wait_for

PEER = "GB7DXS"
PEER_CFG = [f"Node Call^{PEER}", "Node Type^DXS", f"Outgoing Cluster^{PEER}", "RemoteNodeIs^DXS",
            "IP Address^127.0.0.1", "IP Port^1", "Cluster Active^False"]


def user_call(i):
    """G0AAAA, G1AAAA, ... G9AAAB, ...: a call of its own for each number."""
    tail = ""
    n = i // 10
    for _ in range(4):
        tail = chr(65 + n % 26) + tail
        n //= 26
    return f"G{i % 10}{tail}"


def node_call(i):
    """GC0AAA, GC1AAA, ...: a node call of its own for each number."""
    tail = ""
    n = i // 10
    for _ in range(3):
        tail = chr(65 + n % 26) + tail
        n //= 26
    return f"GC{i % 10}{tail}"


class Stamps:
    """PC92 stamps: seconds since 00:00 UTC with .01 steps, each after the last."""

    def __init__(self):
        self.last = 0.0

    def next(self):
        now = datetime.datetime.now(datetime.timezone.utc)
        secs = now.hour * 3600 + now.minute * 60 + now.second
        self.last = max(self.last + 0.01, float(secs))
        whole, hundredths = int(self.last), round((self.last - int(self.last)) * 100)
        if hundredths >= 100:
            whole, hundredths = whole + 1, 0
        return str(whole) if hundredths == 0 else f"{whole}.{hundredths:02d}"


def loop_cpu(pid):
    """Seconds the node's main thread (its loop) has run."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def io(pid, key):
    """A figure of /proc/<pid>/io (wchar, write_bytes), 0 when absent."""
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


class Reader(threading.Thread):
    """Reads a socket to the end, counting the bytes; answers the node's pings."""

    def __init__(self, sock, pings=False):
        super().__init__(daemon=True)
        self.sock, self.pings, self.bytes, self.text, self.lock = sock, pings, 0, b"", threading.Lock()
        self.start()

    def run(self):
        self.sock.settimeout(None)
        while True:
            try:
                d = self.sock.recv(65536)
            except OSError:
                return
            if not d:
                return
            with self.lock:
                self.bytes += len(d)
                self.text = (self.text + d)[-65536:]
            if self.pings and b"PC51^" in d:
                for line in d.split(b"\n"):
                    if line.startswith(b"PC51^") and line.split(b"^")[3:4] == [b"1"]:
                        self.sock.sendall(f"PC51^{NODE_CALL}^{PEER}^0^\r\n".encode())


class Site:
    """The two programs on a fresh home, the peer linked, users logged in."""

    def __init__(self, bin_dir, keep, users=3, extra_cfg=()):
        self.home = tempfile.mkdtemp(prefix="qz-netcost.")
        self.keep = keep
        self.programs = Programs(bin_dir, self.home, PEER_CFG + list(extra_cfg))
        self.programs.__enter__()
        self.pid = self.programs.node.pid
        self.stamps = Stamps()
        try:
            self.link_up(users)
        except BaseException:
            self.close()
            raise

    def link_up(self, users):
        """The peer dials in and sets up the link; the users log in."""
        time.sleep(2)
        self.peer = self.programs.connect()
        self.peer.sendall(f"{PEER}\r\n".encode())
        wait_for(self.peer, b"PC18^", 60)
        self.peer.sendall(f"PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^\r\n"
                          f"PC92^{PEER}^{self.stamps.next()}^A^^5{NODE_CALL}:127.0.0.1^H99^\r\n"
                          f"PC92^{PEER}^{self.stamps.next()}^K^5{PEER}:5457:441^0^0^H99^\r\n"
                          f"PC20^\r\n".encode())
        wait_for(self.peer, b"PC22^", 60)
        self.users = []
        for k in range(users):
            call = f"M0LOC{chr(65 + k)}"
            s = self.programs.connect()
            s.sendall(f"{call}\r\n".encode())
            wait_for(s, f"{call} de {NODE_CALL}".encode(), 60)
            self.users.append((call, s))
        time.sleep(1)
        self.peer_reader = Reader(self.peer, pings=True)
        self.nodes, self.all_users = self.counts()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.programs.__exit__(None, None, None)
        if self.keep:
            print("  home kept:", self.home)
        else:
            shutil.rmtree(self.home, ignore_errors=True)

    def record(self, origin, kind, entries, hops="H99", stamp=None):
        stamp = stamp or self.stamps.next()
        return f"PC92^{origin}^{stamp}^{kind}^^{'^'.join(entries)}^{hops}^\r\n"

    def send(self, text):
        self.peer.sendall(text.encode() if isinstance(text, str) else text)

    def send_paced(self, lines, per_second=30):
        """Each line in its turn, per_second of them a second."""
        t0 = time.monotonic()
        for i, line in enumerate(lines):
            self.send(line)
            time.sleep(max(0.0, t0 + (i + 1) / per_second - time.monotonic()))

    def ask(self, command="sh/dx", k=0, timeout=900):
        """Seconds until a user's command is answered, and the answer."""
        call, s = self.users[k]
        s.sendall(f"{command}\r\n".encode())
        return wait_for(s, f"{call} de {NODE_CALL}".encode(), timeout)

    def counts(self):
        """(nodes, total users) of the node's SH/CL answer."""
        words = self.ask("sh/cl")[1].decode(errors="replace").split()
        i = words.index("Cluster:")
        return int(words[i + 1]), int(words[i + 5])

    def settle(self, nodes=None, users=None, timeout=900):
        """Waits until SH/CL counts the nodes and users given (a user's line may be served
        before a peer's lines read with it); the counts, and the seconds waited."""
        t0 = time.monotonic()
        while True:
            got = self.counts()
            if (nodes is None or got[0] == nodes) and (users is None or got[1] == users):
                return got, time.monotonic() - t0
            if time.monotonic() - t0 > timeout:
                raise SystemExit(f"the node counts {got}, not ({nodes}, {users})")
            time.sleep(0.05)

    def peer_users(self, count):
        """The peer names count users of its own, 20 a record, in one write."""
        out = []
        for u in range(0, count, 20):
            out.append(self.record(PEER, "A", ["1" + user_call(k) for k in range(u, min(u + 20, count))]))
        return "".join(out)

    def chain(self, count, stamp_base):
        """count new nodes, each named by its own C record linked to the one before it (the
        first to the peer), each with one user."""
        out = []
        for i in range(count):
            before = PEER if i == 0 else node_call(i - 1)
            out.append(self.record(node_call(i), "C", [f"5{node_call(i)}:5457", "5" + before,
                                                        "1" + user_call(900000 + i)], "H95", stamp_base))
        return "".join(out)


class Replies(threading.Thread):
    """A user's SH/DX every 20 ms until stopped: each reply's time."""

    def __init__(self, site, k):
        super().__init__(daemon=True)
        self.site, self.k, self.times, self.stopping = site, k, [], False
        self.start()

    def run(self):
        while not self.stopping:
            seconds, _ = self.site.ask("sh/dx", self.k)
            self.times.append(seconds)
            time.sleep(0.02)


class Comings(threading.Thread):
    """A telnet connection opened every 50 ms and closed again, until stopped."""

    def __init__(self, site):
        super().__init__(daemon=True)
        self.site, self.stopping, self.count = site, False, 0
        self.start()

    def run(self):
        while not self.stopping:
            s = socket.create_connection(("127.0.0.1", self.site.programs.telnet_port))
            time.sleep(0.025)
            s.close()
            self.count += 1
            time.sleep(0.025)


def replies_figure(times):
    return f"{sum(t > 0.1 for t in times)} of {len(times)} SH/DX over 100 ms, worst {max(times) * 1000:.0f} ms"


def burst(bin_dir, keep):
    out = {}
    for name, make, nodes, users, coming in (
            ("200,000 users", lambda s: s.peer_users(200000), 0, 200000, False),
            ("8,000 nodes", lambda s: s.chain(8000, s.stamps.next()), 8000, 8000, False),
            ("200,000 users, connections come", lambda s: s.peer_users(200000), 0, 200000, True)):
        with Site(bin_dir, keep) as site:
            data = make(site).encode()
            # User 0 asks SH/CL; users 1 and 2 SH/DX.
            for k in (1, 2):
                site.ask("sh/dx", k)
            replies = [Replies(site, k) for k in (1, 2)]
            comings = Comings(site) if coming else None
            time.sleep(1)
            cpu0 = loop_cpu(site.pid)
            site.send(data)
            (nodes, users), took = site.settle(site.nodes + nodes, site.all_users + users)
            time.sleep(1)
            for r in replies + ([comings] if comings else []):
                r.stopping = True
            for r in replies + ([comings] if comings else []):
                r.join()
            times = [t for r in replies for t in r.times]
            out[name] = (f"{len(data) / 1e6:.2f} MB: {replies_figure(times)}; loop {loop_cpu(site.pid) - cpu0:.2f} s; "
                         f"{nodes} nodes {users} users, counted {took:.1f} s after the write")
    return out


def spot_burst(count):
    """count PC11 of the peer, each for a DX call of its own, the spotters taking turns."""
    now = datetime.datetime.now(datetime.timezone.utc)
    date, hhmm = now.strftime("%d-%b-%Y"), now.strftime("%H%M")
    return "".join(f"PC11^{14000 + i % 350}.{i % 10}^K{user_call(i)[1:]}^{date}^{hhmm}Z^burst^"
                   f"{user_call(700000 + i % 5000)}^{PEER}^H30^~\r\n" for i in range(count)).encode()


def spots(bin_dir, keep):
    limits = ["NewMaxSpotsPerMin^10000000", "NewMaxSpotsPerMinPerDx^10000000",
              "NewMaxSpotsPerMinPerSpotter^10000000"]
    with Site(bin_dir, keep, extra_cfg=limits) as site:
        count = 100000
        data = spot_burst(count)
        last = f"K{user_call(count - 1)[1:]}"
        # User 1 gets the spots, user 2 has turned them off.
        site.ask("set/nodx_announcements", 2)
        for k in (1, 2):
            site.ask("sh/dx", k)
        replies = [Replies(site, k) for k in (1, 2)]
        time.sleep(1)
        cpu0 = loop_cpu(site.pid)
        t0 = time.monotonic()
        site.send(data)
        while last.encode() not in site.ask("sh/dx 1", 0)[1]:
            time.sleep(0.05)
        took = time.monotonic() - t0
        time.sleep(1)
        for r in replies:
            r.stopping = True
        for r in replies:
            r.join()
        return {"100,000 spots": f"{len(data) / 1e6:.2f} MB, loop {loop_cpu(site.pid) - cpu0:.2f} s, "
                                 f"taken {took:.1f} s after the write",
                "  user who gets them": replies_figure(replies[0].times),
                "  user who turned them off": replies_figure(replies[1].times)}


def churn(bin_dir, keep):
    out = {}
    for count in (200000, 20000):
        with Site(bin_dir, keep) as site:
            site.send(site.peer_users(count))
            site.settle(users=site.all_users + count)
            time.sleep(5)  # the node's first writes of what it took in
            cpu0, got0 = loop_cpu(site.pid), site.peer_reader.bytes
            w0, disk0 = io(site.pid, "wchar"), io(site.pid, "write_bytes")
            # A minute: the first 900 users in turn log out and in again.
            site.send_paced(site.record(PEER, "D" if i % 2 == 0 else "A", ["1" + user_call(i // 2 % count)])
                            for i in range(1800))
            (nodes, users), _ = site.settle(users=site.all_users + count)
            cpu = loop_cpu(site.pid) - cpu0
            written = io(site.pid, "wchar") - w0 - (site.peer_reader.bytes - got0)
            disk = io(site.pid, "write_bytes") - disk0
            out[f"{count:,} users"] = (f"loop {cpu:.2f} s a minute; {written / 1e6:.2f} MB written, "
                                       f"{disk / 1e6:.2f} MB to the disk; "
                                       f"VmRSS {status(site.pid, 'VmRSS') / 1024:.1f} MB "
                                       f"(peak {status(site.pid, 'VmHWM') / 1024:.1f}); {users} users")
    return out


def records(bin_dir, keep):
    out = {}
    for count in (250, 5000):
        with Site(bin_dir, keep) as site:
            site.send(site.chain(count, site.stamps.next()))
            site.settle(site.nodes + count, site.all_users + count)
            time.sleep(3)
            for kind in ("user", "link"):
                cpu0 = loop_cpu(site.pid)
                n = 900
                entry = (lambda i: "1" + user_call(500000 + i // 2)) if kind == "user" else \
                    (lambda i: "5" + node_call(100000 + i // 2))
                site.send_paced(site.record(node_call(i // 2 % count), "A" if i % 2 == 0 else "D", [entry(i)], "H95")
                                for i in range(n))
                site.settle(site.nodes + count, site.all_users + count)
                time.sleep(2)  # the once-a-second work that follows the last record
                out[f"{count:,} nodes, {kind} record"] = f"{(loop_cpu(site.pid) - cpu0) / n * 1e6:.0f} us"
    return out


def cut(bin_dir, keep):
    with Site(bin_dir, keep) as site:
        count = 40000
        lines = []
        for start in range(0, count, 200):
            lines.append(site.record(PEER, "A", ["5" + node_call(i) for i in range(start, min(start + 200, count))]))
        site.send("".join(lines))
        before, _ = site.settle(site.nodes + count)
        time.sleep(3)
        cpu0 = loop_cpu(site.pid)
        site.send(site.record(PEER, "C", [f"5{PEER}:5457", "1G4DXS"]))
        after, _ = site.settle(site.nodes)
        cpu = loop_cpu(site.pid) - cpu0
        time.sleep(2)
        later = loop_cpu(site.pid) - cpu0
        return {"40,000 nodes cut by one record": f"loop {cpu:.3f} s ({later:.3f} s with the next 2 s); "
                                                  f"nodes {before[0]} -> {after[0]}"}


FIGURES = {"burst": burst, "spots": spots, "churn": churn, "records": records, "cut": cut}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build")
    ap.add_argument("--base-bin")
    ap.add_argument("--only", nargs="*", choices=list(FIGURES))
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    builds = [("this", a.bin)] + ([("base", a.base_bin)] if a.base_bin else [])
    for name in a.only or FIGURES:
        results = {label: FIGURES[name](bin_dir, a.keep) for label, bin_dir in builds}
        print(f"== {name}")
        for key in results["this"]:
            for label, _ in builds:
                print(f"  {key:34} {label:5} {results[label].get(key, '-')}")


if __name__ == "__main__":
    main()
