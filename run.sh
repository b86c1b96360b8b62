#!/usr/bin/env bash
# Builds both programs and runs them on one home folder (default ./home): the front end
# qzfront, which takes telnet users on port 7300, and the node qzcluster, each started
# again when it ends. Ctrl-C stops both.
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
# The call is checked before the build, which takes a while.
. ./scripts/node-call.sh
call="$(node_call "$call" run.sh)" || exit 2
# Said before the build: a first one prints nothing but build lines for several minutes.
if [ -x build/qzcluster ] && [ -x build/qzfront ]; then
  echo "run.sh: building qzcluster and qzfront in build/ again (only what changed: seconds, or minutes after an update)"
else
  echo "run.sh: building the node qzcluster and the front end qzfront, optimised, in build/;" \
       "a first build takes several minutes (about 7 on 2 cores), then they start"
fi
./scripts/install-deps.sh
./scripts/configure.sh
# The two programs only; ./test.sh builds the tests in a folder of its own (build-sanitize),
# and `cmake --build build` the benchmarks beside the programs.
cmake --build build --parallel "$(nproc)" --target qzcluster qzfront
mkdir -p "$home"
home="$(cd "$home" && pwd)"

# The node's call: --call names a home whose cluster.cfg names none yet.
./scripts/name-node.sh "$home" "$call"

# The front end and the node on the home; either one that ends is started again, as its
# service unit does.
exec ./scripts/run-both.sh "$home" build
