#!/usr/bin/env python3
"""A configured peer's burst of PC41 for new calls, on the real programs: how long another
user's sh/time waits while the node takes the burst in.

  bench/pc41_burst.py [--bin build] [--count 20000] [--keep]

Starts qzfront and qzcluster on a fresh home, links a peer node (GB7INJ, a QZC node of the
node table) through qzfront's telnet port, logs a user in, sends COUNT PC41 for calls the
node has never seen in one go, then the user's sh/time, and prints the time until its answer,
the files of data/userRemote then and once the node has written them, and the node's memory."""
import argparse, os, random, shutil, socket, subprocess, sys, tempfile, time

ap = argparse.ArgumentParser()
ap.add_argument("--bin", default="build")
ap.add_argument("--count", type=int, default=20000)
ap.add_argument("--keep", action="store_true")
a = ap.parse_args()
bin_ = os.path.abspath(a.bin)

def free_port():
    # Loopback ports from 20000 to 32767, below the ephemeral range the kernel hands out.
    while True:
        p = random.randrange(20000, 32768)
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", p)); return p
        except OSError:
            pass
        finally:
            s.close()

def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0

home = tempfile.mkdtemp(prefix="qz-pc41burst.")
link_port, telnet_port, console_port = free_port(), free_port(), free_port()
cfg = ["Cluster Call^QZ1TST", "Winsock IP^127.0.0.1", f"Winsock Port^{link_port}", f"Console Port^{console_port}",
       "Node Call^GB7INJ", "Node Type^QZC", "Outgoing Cluster^GB7INJ", "RemoteNodeIs^QZC",
       "IP Address^127.0.0.1", "IP Port^1", "Cluster Active^False"]
with open(os.path.join(home, "cluster.cfg"), "w", newline="") as f:
    f.write("".join(l + "\r\n" for l in cfg))
procs = []
try:
    front = subprocess.Popen([f"{bin_}/qzfront", "--home", home, "--link-port", str(link_port), "--telnet",
                              str(telnet_port), "--call", "QZ1TST"], stdout=open(f"{home}/qzfront.out", "w"),
                             stderr=subprocess.STDOUT)
    procs.append(front)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", telnet_port)).close(); break
        except OSError:
            time.sleep(0.1)
    node = subprocess.Popen([f"{bin_}/qzcluster", "--home", home], stdout=open(f"{home}/qzcluster.out", "w"),
                            stderr=subprocess.STDOUT)
    procs.append(node)

    def connect():
        for _ in range(200):
            s = socket.create_connection(("127.0.0.1", telnet_port))
            s.settimeout(30)
            got = b""
            try:
                while b"login: " not in got:
                    d = s.recv(4096)
                    if not d: break
                    got += d
            except socket.timeout:
                pass
            if b"login: " in got: return s
            s.close(); time.sleep(0.2)
        sys.exit("no login prompt")

    def wait_for(s, mark, timeout=600):
        s.settimeout(timeout); got = b""
        t0 = time.monotonic()
        while mark not in got:
            d = s.recv(65536)
            if not d: sys.exit("closed while waiting for %r" % mark)
            got += d
            if len(got) > 1 << 20: got = got[-4096:]
        return time.monotonic() - t0, got

    time.sleep(2)
    peer = connect(); peer.sendall(b"GB7INJ\r\n")
    wait_for(peer, b"PC18^")
    peer.sendall(b"PC19^1^GB7INJ^0^5457^H25^\r\nPC20^\r\n")
    user = connect(); user.sendall(b"G4USR\r\n")
    wait_for(user, b"G4USR de QZ1TST")
    time.sleep(3)
    user.settimeout(0.2)
    try:
        while user.recv(65536): pass
    except socket.timeout:
        pass
    # The figure on a quiet node, to compare with.
    user.sendall(b"sh/time\r\n"); base, _ = wait_for(user, b"G4USR de QZ1TST")
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    lines = []
    for i in range(a.count):
        n = i
        call = "M" + str(n % 10) + letters[n // 10 % 26] + letters[n // 260 % 26] + letters[n // 6760 % 26]
        lines.append(f"PC41^{call}^1^Name{i}^H99^~\r\n")
    burst = "".join(lines).encode()
    rss0 = status(node.pid, "VmRSS")
    t0 = time.monotonic()
    peer.setblocking(True); peer.sendall(burst)
    sent = time.monotonic() - t0
    user.sendall(b"sh/time\r\n")
    delay, _ = wait_for(user, b"G4USR de QZ1TST")
    folder = os.path.join(home, "data/userRemote")
    count_files = lambda: sum(1 for n in os.listdir(folder) if n.endswith(".dat") and not n.startswith(".")) if os.path.isdir(folder) else 0
    at_answer = count_files()
    t1 = time.monotonic()
    while count_files() < a.count and time.monotonic() - t1 < 600:
        time.sleep(0.2)
    written = time.monotonic() - t1
    print(f"sh/time on a quiet node: {base*1000:.1f} ms")
    print(f"{a.count} PC41 sent in {sent:.2f} s; sh/time sent after them answered in {delay:.3f} s")
    print(f"data/userRemote files at that answer: {at_answer}; all {count_files()} there {written:.1f} s later")
    print(f"qzcluster VmRSS before {rss0/1024:.1f} MB, now {status(node.pid,'VmRSS')/1024:.1f} MB, VmHWM {status(node.pid,'VmHWM')/1024:.1f} MB")
    with open(os.path.join(folder, "M0AAA.dat"), newline="") as f: print("M0AAA.dat:", repr(f.read()))
finally:
    for p in reversed(procs):
        p.terminate()
        try: p.wait(20)
        except subprocess.TimeoutExpired: p.kill()
    if a.keep: print("home kept:", home)
    else: shutil.rmtree(home, ignore_errors=True)
