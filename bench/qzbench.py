"""What the benches that drive the real programs share: loopback ports, a node with its
front end on a home folder, telnet waits, and the node's memory."""
import os
import random
import socket
import subprocess
import sys
import time


# The node's call: one its start-up check takes. A call that starts with Q (QZ1TST) is one
# other nodes refuse, and the node would report it at every start.
NODE_CALL = "GB7TST"


def free_port():
    # Loopback ports from 20000 to 32767, below the ephemeral range the kernel hands out.
    while True:
        p = random.randrange(20000, 32768)
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", p))
            return p
        except OSError:
            pass
        finally:
            s.close()


def status(pid, key):
    """A figure of /proc/<pid>/status in kB (VmRSS, VmHWM), 0 when absent."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def write_cfg(home, extra=()):
    """cluster.cfg with fresh ports for the front-end link and the console; the telnet port."""
    link_port, telnet_port, console_port = free_port(), free_port(), free_port()
    cfg = [f"Cluster Call^{NODE_CALL}", "Winsock IP^127.0.0.1", f"Winsock Port^{link_port}",
           f"Console Port^{console_port}", *extra]
    with open(os.path.join(home, "cluster.cfg"), "w", newline="") as f:
        f.write("".join(l + "\r\n" for l in cfg))
    return link_port, telnet_port


class Programs:
    """qzfront, then qzcluster, on one home; stopped in the reverse order on leaving."""

    def __init__(self, bin_dir, home, extra_cfg=()):
        self.bin, self.home, self.procs = os.path.abspath(bin_dir), home, []
        self.link_port, self.telnet_port = write_cfg(home, extra_cfg)

    def __enter__(self):
        self.start("qzfront", "--link-port", str(self.link_port), "--telnet", str(self.telnet_port),
                   "--call", NODE_CALL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.telnet_port)).close()
                break
            except OSError:
                time.sleep(0.1)
        self.started = time.monotonic()
        self.node = self.start("qzcluster")
        return self

    def start(self, name, *args):
        p = subprocess.Popen([f"{self.bin}/{name}", "--home", self.home, *args],
                             stdout=open(f"{self.home}/{name}.out", "w"), stderr=subprocess.STDOUT)
        self.procs.append(p)
        return p

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(30)
            except subprocess.TimeoutExpired:
                p.kill()

    def connect(self):
        """A telnet connection that has its login prompt, retried while the node comes up."""
        for _ in range(200):
            s = socket.create_connection(("127.0.0.1", self.telnet_port))
            try:
                wait_for(s, b"login: ", 30)
                return s
            except (socket.timeout, SystemExit):
                s.close()
                time.sleep(0.2)
        sys.exit("no login prompt")


def wait_for(s, mark, timeout=900):
    """Seconds until mark arrived, and what came; only the last part of a long answer is kept."""
    s.settimeout(timeout)
    got, t0 = b"", time.monotonic()
    while mark not in got:
        d = s.recv(65536)
        if not d:
            sys.exit("closed while waiting for %r" % mark)
        got += d
        if len(got) > 1 << 20:
            got = got[-4096:]
    return time.monotonic() - t0, got
