#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# Warnings fail the build here, so that none creeps back in.
./scripts/configure.sh -DQZ_WERROR=ON
cmake --build build --parallel "$(nproc)"
# The end-to-end and browser tests spend most of their time waiting on real time (a node
# dials its peers a minute after it starts), so more tests run at once than there are cores.
ctest --test-dir build --output-on-failure --parallel "$(( $(nproc) * 3 ))"
