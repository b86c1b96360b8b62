#!/usr/bin/env bash
# Builds the library and the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (at -O1, with the standard library's own bounds checks) in the folder build-sanitize, and
# runs the unit tests there: a use after free, an overflow or undefined behaviour ends the
# test program, and the run fails. Extra arguments go to the test program (--gtest_filter=...).
# ./test.sh runs every test in the same folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/configure.sh --folder build-sanitize -DQZ_WERROR=ON -DQZ_SANITIZE=ON
cmake --build build-sanitize --parallel "$(nproc)" --target qztests
build-sanitize/qztests "$@"
