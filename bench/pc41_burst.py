#!/usr/bin/env python3
"""A configured peer's burst of PC41 for new calls, on the real programs: how long another
user's sh/time waits while the node takes the burst in.

  bench/pc41_burst.py [--bin build] [--count 20000] [--keep]

Starts qzfront and qzcluster on a fresh home, links a peer node (GB7INJ, a QZC node of the
node table) through qzfront's telnet port, logs a user in, sends COUNT PC41 for calls the
node has never seen in one go, then the user's sh/time, and prints the time until its answer,
the files of data/userRemote then and once the node has written them, and the node's memory."""

import argparse
import os
import shutil
import tempfile
import time

from qzbench import NODE_CALL, Programs, status, wait_for

ap = argparse.ArgumentParser()
ap.add_argument("--bin", default="build")
ap.add_argument("--count", type=int, default=20000)
ap.add_argument("--keep", action="store_true")
a = ap.parse_args()

home = tempfile.mkdtemp(prefix="qz-pc41burst.")
peer_cfg = ["Node Call^GB7INJ", "Node Type^QZC", "Outgoing Cluster^GB7INJ", "RemoteNodeIs^QZC",
            "IP Address^127.0.0.1", "IP Port^1", "Cluster Active^False"]
try:
    with Programs(a.bin, home, peer_cfg) as programs:
        node = programs.node
        time.sleep(2)
        peer = programs.connect()
        peer.sendall(b"GB7INJ\r\n")
        wait_for(peer, b"PC18^")
        peer.sendall(b"PC19^1^GB7INJ^0^5457^H25^\r\nPC20^\r\n")
        user = programs.connect()
        user.sendall(b"G4USR\r\n")
        wait_for(user, b"G4USR de " + NODE_CALL.encode())
        time.sleep(3)
        user.settimeout(0.2)
        try:
            while user.recv(65536):
                pass
        except OSError:
            pass
        # The figure on a quiet node, to compare with.
        user.sendall(b"sh/time\r\n")
        base, _ = wait_for(user, b"G4USR de " + NODE_CALL.encode())
        letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
        lines = []
        for n in range(a.count):
            call = "M" + str(n % 10) + letters[n // 10 % 26] + letters[n // 260 % 26] + letters[n // 6760 % 26]
            lines.append(f"PC41^{call}^1^Name{n}^H99^~\r\n")
        burst = "".join(lines).encode()
        rss0 = status(node.pid, "VmRSS")
        t0 = time.monotonic()
        peer.setblocking(True)
        peer.sendall(burst)
        sent = time.monotonic() - t0
        user.sendall(b"sh/time\r\n")
        delay, _ = wait_for(user, b"G4USR de " + NODE_CALL.encode())
        folder = os.path.join(home, "data/userRemote")

        def count_files():
            if not os.path.isdir(folder):
                return 0
            return sum(1 for n in os.listdir(folder) if n.endswith(".dat") and not n.startswith("."))

        at_answer = count_files()
        t1 = time.monotonic()
        while count_files() < a.count and time.monotonic() - t1 < 600:
            time.sleep(0.2)
        written = time.monotonic() - t1
        print(f"sh/time on a quiet node: {base*1000:.1f} ms")
        print(f"{a.count} PC41 sent in {sent:.2f} s; sh/time sent after them answered in {delay:.3f} s")
        print(f"data/userRemote files at that answer: {at_answer}; all {count_files()} there {written:.1f} s later")
        print(f"qzcluster VmRSS before {rss0/1024:.1f} MB, now {status(node.pid, 'VmRSS')/1024:.1f} MB, "
              f"VmHWM {status(node.pid, 'VmHWM')/1024:.1f} MB")
        with open(os.path.join(folder, "M0AAA.dat"), newline="") as f:
            print("M0AAA.dat:", repr(f.read()))
finally:
    if a.keep:
        print("home kept:", home)
    else:
        shutil.rmtree(home, ignore_errors=True)
