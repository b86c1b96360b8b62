#!/usr/bin/env bash
# Builds both programs and runs them on one home folder (default ./home): the front end
# qzfront, which takes telnet users on port 7300, and the node qzcluster, started again
# when it ends. Ctrl-C stops both.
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

# The front end and the node on the home; a node that ends is started again, as the
# service unit does.
exec ./scripts/run-both.sh "$home" build
