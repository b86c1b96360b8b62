#!/usr/bin/env bash
# Overload on the real programs: a crowd of telnet_load users, and spots over a node link
# at a rate the node and qzfront cannot keep up with, for a while. Prints the peak resident
# memory of both programs during the load, what they hold when the last line has arrived
# and a minute later, the latency percentiles, and whether every line reached its user or
# its connection was dropped with a line in qzfront's log.
#
#   bench/overload.sh [--bin build-dev] [--users 2000] [--rate 1000] [--seconds 20]
#                     [--after 60] [--wait 300] [--keep]
#
# --rate should be about twice the highest rate that keeps up on the machine (find it with
# shorter runs at lower rates: the latency stays in milliseconds while it keeps up).
# --after is how long to wait, once the load is over, before the last memory figures;
# --wait how long telnet_load waits for the last lines; --keep leaves the home folder.
# The machine's load average is printed too: on a shared machine the figures move with it.
set -euo pipefail

bin=build-dev users=2000 rate=1000 seconds=20 after=60 wait=300 keep=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --users) users=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --after) after=$2; shift 2 ;;
    --wait) wait=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
bin=$(cd "$bin" && pwd)

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

home=$(mktemp -d /tmp/qz-overload.XXXXXX)
link_port=$(free_port) telnet_port=$(free_port) console_port=$(free_port)
front_pid='' node_pid='' sampler_pid=''
cleanup() {
  for p in $sampler_pid $node_pid $front_pid; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [[ $keep == 1 ]]; then echo "home kept: $home"; else rm -rf "$home"; fi
}
trap cleanup EXIT

# The injecting node is a node of the node table that this node never dials; the spot
# limits are raised past the rate.
printf '%s\r\n' "Cluster Call^GB7TST" "Winsock IP^127.0.0.1" "Winsock Port^$link_port" \
  "Console Port^$console_port" "NewMaxSpotsPerMin^1000000" "NewMaxSpotsPerMinPerDx^1000000" \
  "NewMaxSpotsPerMinPerSpotter^1000000" "Node Call^GB7INJ" "Node Type^QZC" \
  "Outgoing Cluster^GB7INJ" "RemoteNodeIs^QZC" "IP Address^127.0.0.1" "IP Port^1" \
  "Cluster Active^False" >"$home/cluster.cfg"

"$bin/qzfront" --home "$home" --link-port "$link_port" --telnet "$telnet_port" --call GB7TST \
  >"$home/qzfront.out" 2>&1 &
front_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$telnet_port") 2>/dev/null && break
  sleep 0.1
done
"$bin/qzcluster" --home "$home" >"$home/qzcluster.out" 2>&1 &
node_pid=$!

# Peak memory of both, sampled five times a second into a file the end reads.
(
  fpeak=0 npeak=0
  while kill -0 "$front_pid" 2>/dev/null; do
    f=$(rss_kb "$front_pid") n=$(rss_kb "$node_pid")
    ((f > fpeak)) && fpeak=$f
    ((n > npeak)) && npeak=$n
    echo "$fpeak $npeak" >"$home/peak.tmp" && mv "$home/peak.tmp" "$home/peak"
    sleep 0.2
  done
) &
sampler_pid=$!

sleep 3  # the node's start-up and its link to qzfront
front_start=$(rss_kb "$front_pid") node_start=$(rss_kb "$node_pid")
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bin/telnet_load" --port "$telnet_port" --node GB7TST --users "$users" --rate "$rate" \
  --seconds "$seconds" --link GB7INJ --threads 2 --wait "$wait" --pid "$node_pid" --front "$front_pid" | tee "$home/load.out"
echo "load average after the load: $(cut -d' ' -f1-3 /proc/loadavg)"
front_end=$(rss_kb "$front_pid") node_end=$(rss_kb "$node_pid")
read -r front_peak node_peak <"$home/peak"
sleep "$after"
front_after=$(rss_kb "$front_pid") node_after=$(rss_kb "$node_pid")
read -r front_peak node_peak <"$home/peak"

dropped=$(cat "$home"/data/debug/qzfront-*.log 2>/dev/null | grep -c ' dropped: ' || true)
echo "RSS MB        start   peak  at the end  ${after} s later"
echo "qzcluster  $(printf '%7s %6s %11s %11s' "$(mb "$node_start")" "$(mb "$node_peak")" "$(mb "$node_end")" "$(mb "$node_after")")"
echo "qzfront    $(printf '%7s %6s %11s %11s' "$(mb "$front_start")" "$(mb "$front_peak")" "$(mb "$front_end")" "$(mb "$front_after")")"
echo "connections dropped with a line in qzfront's log: $dropped"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
