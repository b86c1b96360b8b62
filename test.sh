#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The build (in the folder
# build-sanitize, apart from ./run.sh's build) runs under AddressSanitizer and
# UndefinedBehaviorSanitizer: a use after free, an overflow or undefined behaviour in a
# test or in a program that a test starts fails the run.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# What only the browser tests need (Chromium, Node.js, npm packages) installs while the
# build runs: the one waits on the disk and the network, the other on the processors.
browser_log="$(mktemp)"
./scripts/install-deps.sh --browser >"$browser_log" 2>&1 &
browser_install=$!
# A build that fails ends the script: it waits for the install first (stopped halfway, a
# package install leaves dpkg to mend), so that nothing runs on alone holding its lock.
trap 'wait "$browser_install" 2>/dev/null || true; rm -f "$browser_log"' EXIT
# Warnings fail the build here, so that none creeps back in.
./scripts/configure.sh --folder build-sanitize -DQZ_WERROR=ON -DQZ_SANITIZE=ON
cmake --build build-sanitize --parallel "$(nproc)"
browser_status=0
wait "$browser_install" || browser_status=$?
cat "$browser_log"
rm -f "$browser_log"
if [ "$browser_status" -ne 0 ]; then
  echo "test.sh: installing what the browser tests need failed" >&2
  exit "$browser_status"
fi
# Configured again, the build lists the browser tests also when Node.js came only now.
./scripts/configure.sh --folder build-sanitize -DQZ_WERROR=ON -DQZ_SANITIZE=ON
cmake --build build-sanitize --parallel "$(nproc)"
# The sanitizers write what they find to files here (a program that a test starts has no
# terminal), one per process; any file is a failure.
reports="$PWD/build-sanitize/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="log_path=$reports/asan"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1"
# The end-to-end and browser tests spend most of their time waiting on real time (a node
# dials its peers a minute after it starts), so more tests run at once than there are cores.
status=0
ctest --test-dir build-sanitize --output-on-failure --parallel "$(( $(nproc) * 3 ))" || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "---- $report"
    cat "$report"
  done
  echo "test.sh: the sanitizers found the faults above" >&2
  status=1
fi
exit "$status"
