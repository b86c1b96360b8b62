#!/usr/bin/env bash
# Builds the node and runs it on a home folder (default ./home).
set -euo pipefail
cd "$(dirname "$0")"
home="$PWD/home"
call=""
while [ $# -gt 0 ]; do
  case "$1" in
    --home) home="$2"; shift 2 ;;
    --call) call="$2"; shift 2 ;;
    *) echo "usage: ./run.sh [--home DIR] [--call CALL]" >&2; exit 2 ;;
  esac
done
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)"
mkdir -p "$home"
if [ -n "$call" ] && [ ! -f "$home/cluster.cfg" ]; then
  printf 'Cluster Call^%s\r\n' "$call" > "$home/cluster.cfg"
fi
exec ./build/qzcluster --home "$home"
