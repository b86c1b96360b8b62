#!/usr/bin/env python3
"""The node with big user day logs (data/log/user) on the real programs.

  bench/user_log_memory.py [--bin build] [--mb 300] [--days 1] [--home DIR] [--keep]

Writes about MB megabytes of day files (today's three, or spread over --days days back),
starts qzfront and qzcluster on them, logs a user in (the time from the node's start to
the answer), runs SH/LOG of a call found nowhere and a plain SH/LOG, and prints the node's
peak and resident memory (VmHWM, VmRSS) after each step and once the minute's write of the
day files is done. With --home the files are written there once and used again by later
runs (which add their own events to them)."""

import argparse
import datetime
import os
import random
import shutil
import socket
import tempfile
import time

from qzbench import NODE_CALL, Programs, status, wait_for

ap = argparse.ArgumentParser()
ap.add_argument("--bin", default="build")
ap.add_argument("--mb", type=int, default=300)
ap.add_argument("--days", type=int, default=1)
ap.add_argument("--keep", action="store_true")
ap.add_argument("--home")
a = ap.parse_args()

MON = ["Jan","Feb","Mar","Apr","May","Jun","Jul","Aug","Sep","Oct","Nov","Dec"]
def eng(d): return f"{d.day:02d}-{MON[d.month-1]}-{d.year}"

home = a.home or tempfile.mkdtemp(prefix="qz-userlog.")
folder = os.path.join(home, "data/log/user"); os.makedirs(folder, exist_ok=True)
today = datetime.datetime.now(datetime.timezone.utc).date()
per_day = a.mb * 1024 * 1024 // a.days
rnd = random.Random(1)
letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
if not os.path.exists(os.path.join(folder, eng(today) + "-cs.dat")):
    for d in range(a.days):
        date = eng(today - datetime.timedelta(days=d))
        n = per_day // 3 // 32  # bytes a line, about
        ev = []
        for i in range(n):
            call = rnd.choice("GMKWD") + str(rnd.randrange(10)) + "".join(rnd.choice(letters) for _ in range(3))
            ssid = rnd.choice(["0", "-1", "-2", "0", "0"])
            t = i * 86400 // n
            tm = f"{t//3600:02d}{t//60%60:02d}:{t%60:02d}"
            ip = f"10.{rnd.randrange(256)}.{rnd.randrange(256)}.{rnd.randrange(256)}"
            code = rnd.choice("01")
            ev.append((call, ssid, tm, ip, code))
        with open(os.path.join(folder, date + "-time.dat"), "w", newline="") as f:
            f.write("\r\n")
            f.writelines(f"{c}{'' if s == '0' else s} {tm} {ip} {code}\r\n" for c, s, tm, ip, code in ev)
        with open(os.path.join(folder, date + "-cs.dat"), "w", newline="") as f:
            f.writelines(sorted(f"{c} {tm} {ip} {code} {s}\r\n" for c, s, tm, ip, code in ev))
        with open(os.path.join(folder, date + "-ip.dat"), "w", newline="") as f:
            f.writelines(sorted(f"{ip} {tm} {c}{'' if s == '0' else s} {code}\r\n" for c, s, tm, ip, code in ev))
        del ev
total = sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder))
print(f"day logs: {total/1048576:.0f} MB in {len(os.listdir(folder))} files")


def memory(node):
    return f"VmHWM {status(node.pid, 'VmHWM')/1024:.1f} MB  VmRSS {status(node.pid, 'VmRSS')/1024:.1f} MB"


try:
    with Programs(a.bin, home) as programs:
        node = programs.node
        time.sleep(1)
        s = socket.create_connection(("127.0.0.1", programs.telnet_port))
        wait_for(s, b"login: ")
        s.sendall(b"G4USRX\r\n")
        login, _ = wait_for(s, b"G4USRX de " + NODE_CALL.encode())
        print(f"first log-in answered in {login:.2f} s ({time.monotonic() - programs.started:.1f} s after the node started)")
        print(f"after log-in:  {memory(node)}")
        s.sendall(b"sh/log G4USRX\r\n")
        shlog, _ = wait_for(s, b"not found")
        print(f"sh/log G4USRX answered in {shlog:.2f} s")
        s.sendall(b"sh/log\r\n")
        dt, got = wait_for(s, b"User logged")
        time.sleep(1)
        print(f"sh/log answered in {dt:.2f} s: {got.count(b'User logged')} lines")
        print(f"after sh/log:  {memory(node)}")
        time.sleep(70)  # the day files' minute write after the log-in
        print(f"70 s later:    {memory(node)}")
finally:
    if a.keep or a.home:
        print("home kept:", home)
    else:
        shutil.rmtree(home, ignore_errors=True)
