#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# Warnings fail the build here, so that none creeps back in.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQZ_WERROR=ON >/dev/null
cmake --build build --parallel "$(nproc)"
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
