#!/usr/bin/env bash
# Builds both programs and runs them on one home folder (default ./home): the front end
# qzfront, which takes telnet users on port 7300, and the node qzcluster. Ctrl-C stops both.
set -euo pipefail
cd "$(dirname "$0")"
home="$PWD/home"
call=""
while [ $# -gt 0 ]; do
  case "$1" in
    --home) home="$2"; shift 2 ;;
    --call) call="$(printf '%s' "$2" | tr '[:lower:]' '[:upper:]')"; shift 2 ;;
    *) echo "usage: ./run.sh [--home DIR] [--call CALL]" >&2; exit 2 ;;
  esac
done
case "$call" in
  *[!A-Z0-9/-]*) echo "run.sh: $call is no callsign (letters, digits, / and - only)" >&2; exit 2 ;;
esac
./scripts/install-deps.sh
./scripts/configure.sh
# The two programs only; ./test.sh builds the tests and benchmarks in the same folder.
cmake --build build --parallel "$(nproc)" --target qzcluster qzfront
mkdir -p "$home"
home="$(cd "$home" && pwd)"

# The node's call: --call names a home whose cluster.cfg names none yet.
./scripts/name-node.sh "$home" "$call"

# The front end reads the node's call, the link port and the QRV answer from cluster.cfg
# in the same folder.
./build/qzfront --home "$home" &
front=$!
node=""
stop() {
  trap - INT TERM EXIT
  [ -n "$node" ] && kill "$node" 2>/dev/null || true
  kill "$front" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop INT TERM EXIT

# The node connects to the front end when it starts, so the front end must be listening
# first. Its telnet port answering is the sign (the first of "Telnet Ports", else 7300).
telnet_port=7300
if [ -f "$home/frontend.cfg" ]; then
  p="$(sed -n 's/^Telnet Ports^ *\([0-9]*\).*/\1/p' "$home/frontend.cfg" | head -n 1)"
  [ -n "$p" ] && telnet_port="$p"
fi
for _ in $(seq 1 100); do
  kill -0 "$front" 2>/dev/null || { echo "qzfront did not start" >&2; exit 1; }
  (exec 3<>"/dev/tcp/127.0.0.1/$telnet_port") 2>/dev/null && break
  sleep 0.1
done

./build/qzcluster --home "$home" &
node=$!
echo "QZ Cluster is running on $home: telnet localhost $telnet_port (Ctrl-C stops it)"
wait "$front"
