#!/usr/bin/env bash
# Usage: scripts/run-both.sh HOME PROGRAMS
# Runs the front end qzfront and the node qzcluster (both from the folder PROGRAMS) on the
# home folder HOME, as ./run.sh does once it has built them. A node that ends is started
# again after a few seconds, as the service unit (scripts/qzcluster.service) does: after a
# crash, a kill, and an end with status 0, which is how the node restarts itself. The front
# end holds the users meanwhile. A front end that ends is started again after the same
# pause, as its unit (scripts/qzfront.service) does, and the node, which stays, links to
# the new one by itself; the users' connections were lost with the old one. Ctrl-C (or
# SIGTERM) stops both, and so does the sysop's SHUTDOWN (the node ends with status 4).
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: scripts/run-both.sh HOME PROGRAMS" >&2
  exit 2
fi
home="$1"
programs="$2"
restart_after=5  # seconds, as RestartSec of the service unit

# The telnet port the front end listens on: the first of "Telnet Ports", else 7300.
telnet_port=7300
if [ -f "$home/frontend.cfg" ]; then
  p="$(sed -n 's/^Telnet Ports^ *\([0-9]*\).*/\1/p' "$home/frontend.cfg" | head -n 1)"
  [ -n "$p" ] && telnet_port="$p"
fi

# A node that runs on the home already (another ./run.sh, or the service units) holds the
# folder, and its front end the ports: a second pair would only fail to listen.
if ! flock -n "$home" true 2>/dev/null; then
  echo "A node runs on $home already: this one does not start. Stop that one first (Ctrl-C where its ./run.sh runs, or systemctl stop qzcluster qzfront), or give another --home." >&2
  exit 1
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$telnet_port") 2>/dev/null; then
  echo "Port $telnet_port answers already: a node's front end runs on this machine (another ./run.sh, or the service units), or another program has the port. Stop it first, or give this home other ports (see \"Addresses and ports\" in README.md)." >&2
  exit 1
fi

# The front end reads the node's call, the link port and the QRV answer from cluster.cfg
# in the same folder.
start_front() {
  "$programs/qzfront" --home "$home" &
  front=$!
}
start_front
node=""
# The node runs in a process group of its own, so that a stop reaches the successor a
# restarting node starts as well.
stop_node() {
  if [ -n "$node" ]; then
    kill -- "-$node" 2>/dev/null || true
    wait "$node" 2>/dev/null || true
    node=""
  fi
}
# A second Ctrl-C while the two are being stopped (a wrapper may pass one on) is ignored until
# both have been told to stop: one ending the script before that would leave a program
# running alone on the home.
stop() {
  trap '' INT TERM
  trap - EXIT
  if [ -n "$node" ]; then kill -- "-$node" 2>/dev/null || true; fi
  kill "$front" 2>/dev/null || true
  trap - INT TERM
  stop_node
  wait 2>/dev/null || true
}
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM
trap stop EXIT

# The node connects to the front end when it starts, so the front end must be listening
# first. Its telnet port answering is the sign.
for _ in $(seq 1 100); do
  kill -0 "$front" 2>/dev/null || { echo "qzfront did not start" >&2; exit 1; }
  (exec 3<>"/dev/tcp/127.0.0.1/$telnet_port") 2>/dev/null && break
  sleep 0.1
done

start_node() {
  set -m
  "$programs/qzcluster" --home "$home" &
  node=$!
  set +m
}
start_node
echo "QZ Cluster is running on $home: telnet localhost $telnet_port (Ctrl-C stops it)"
while true; do
  if ! kill -0 "$front" 2>/dev/null; then
    status=0
    wait "$front" || status=$?
    echo "qzfront ended (status $status); it starts again in $restart_after s (its users were disconnected and log in again; the node stays)" >&2
    sleep "$restart_after"
    start_front
    continue
  fi
  if kill -0 "$node" 2>/dev/null; then
    sleep 1
    continue
  fi
  status=0
  wait "$node" || status=$?
  # What is left of the node (a successor it started before it ended) goes with it.
  stop_node
  # The sysop's SHUTDOWN ends the node with status 4: both programs stop for good.
  if [ "$status" -eq 4 ]; then
    echo "qzcluster was shut down (SHUTDOWN): qzfront stops too" >&2
    stop
    exit 0
  fi
  echo "qzcluster ended (status $status); it starts again in $restart_after s" >&2
  sleep "$restart_after"
  start_node
done
