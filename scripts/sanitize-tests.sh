#!/usr/bin/env bash
# Builds the library and the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (at -O1, with the standard library's own bounds checks) in the folder build-sanitize, and
# runs the unit tests there: a use after free, an overflow or undefined behaviour ends the
# test program, and the run fails. Extra arguments go to the test program (--gtest_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_WERROR=ON -DQZ_SANITIZE=ON >/dev/null
cmake --build build-sanitize --parallel "$(nproc)" --target qztests
build-sanitize/qztests "$@"
