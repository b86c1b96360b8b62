#!/bin/bash
# The feed rate end to end on the real programs: qzfront and qzcluster on a fresh home,
# USERS telnet_load users listening with skimmer spots on, and feed_load sending the RBN
# sample (re-timed, DX calls varied, each heard by three skimmers) as fast as the node takes
# it, for SECONDS. Prints the feed's figures, the users' count of spot lines, both programs'
# resident memory and the machine's load average.
#
#   bench/feed_e2e.sh [--build DIR] [--users 500] [--seconds 20] [--sample FILE]
#                     [--perf FILE] [--verified True|False] [--window LINES]
#
# --perf FILE records the node with perf (call graphs) while the feed runs. --window is how
# far (in lines) the feed may run ahead of the spots its own user has received (0, the
# default: as far as the programs' back-pressure lets it).
# The sample is read where it lies (../shared/data beside the source tree by default).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-dev
users=500
seconds=20
sample=$here/../shared/data/rbn-sample-20200705.tsv
perf_out=
verified=True
window=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2 ;;
    --users) users=$2 ;;
    --seconds) seconds=$2 ;;
    --sample) sample=$2 ;;
    --perf) perf_out=$2 ;;
    --verified) verified=$2 ;;
    --window) window=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -f "$sample" ] || { echo "no RBN sample at $sample" >&2; exit 2; }
for p in qzfront qzcluster telnet_load feed_load; do
  [ -x "$build/$p" ] || { echo "no $build/$p: build first" >&2; exit 2; }
done

home=$(mktemp -d /tmp/feed_e2e.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
link_port=$(free_port)
telnet_port=$(free_port)
console_port=$(free_port)

# The feed logs in from loopback as a listed (inactive) outgoing connection typed "RBN";
# the spot limits per minute are raised past anything the feed sends.
printf '%s\r\n' "Cluster Call^GB7TST" "Winsock IP^127.0.0.1" "Winsock Port^$link_port" \
  "Console Port^$console_port" "Node Call^DK0RBN" "Node Type^RBN" "Outgoing Cluster^DK0RBN" \
  "RemoteNodeIs^RBN" "IP Address^127.0.0.1" "IP Port^1" "Cluster Active^False" \
  "Skimmer CW Spots Verified^$verified" "NewMaxSpotsPerMin^10000000" \
  "NewMaxSpotsPerMinPerDx^10000000" "NewMaxSpotsPerMinPerSpotter^10000000" >"$home/cluster.cfg"

"$build/qzfront" --home "$home" --link-port "$link_port" --telnet "$telnet_port" --call GB7TST \
  >"$home/front.out" 2>&1 &
front=$!
pids+=("$front")
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$telnet_port") 2>/dev/null && break
  sleep 0.1
done
"$build/qzcluster" --home "$home" >"$home/node.out" 2>&1 &
node=$!
pids+=("$node")

# The users, listening a little longer than the feed runs; the feed starts once all are in.
"$build/telnet_load" --port "$telnet_port" --node GB7TST --users "$users" --rate 0 \
  --seconds $((seconds + 30)) --threads 2 --command set/skimmerspots >"$home/load.out" 2>&1 &
load=$!
pids+=("$load")
for _ in $(seq 1200); do
  grep -q "logged in" "$home/load.out" && break
  kill -0 "$load" 2>/dev/null || { cat "$home/load.out"; exit 1; }
  sleep 0.1
done
sleep 2

if [ -n "$perf_out" ]; then
  perf record -g -p "$node" -o "$perf_out" -- sleep "$seconds" >/dev/null 2>&1 &
  pids+=($!)
fi
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
node_cpu=$(cpu "$node")
front_cpu=$(cpu "$front")
"$build/feed_load" --port "$telnet_port" --node GB7TST --sample "$sample" --seconds "$seconds" \
  --window "$window" | tee "$home/feed.out"
# On a busy machine the wall-clock rate says more about the other load than about the
# programs; CPU time per line says what one free core would give.
lines=$(awk '/^feed lines sent/ {print $4}' "$home/feed.out")
ticks=$(getconf CLK_TCK)
rss() { awk '/VmRSS/ {printf "%.0f MB", $2 / 1024}' "/proc/$1/status"; }
report() {  # name pid cpu-ticks-before
  awk -v n="$1" -v t="$(( $(cpu "$2") - $3 ))" -v hz="$ticks" -v l="$lines" -v r="$(rss "$2")" 'BEGIN {
    printf "%s: CPU %.2f s, %.1f us per feed line (%.0f lines/s on one free core); RSS %s\n",
           n, t / hz, t / hz * 1e6 / l, t ? l / (t / hz) : 0, r }'
}
report qzcluster "$node" "$node_cpu"
report qzfront "$front" "$front_cpu"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
echo "(the users listen on until $((seconds + 30)) s after their log-in)"
wait "$load" 2>/dev/null || true
grep -h "DX de\|closed" "$home/load.out" || true
