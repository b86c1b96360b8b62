#!/usr/bin/env bash
# Configures the build folder `build` for a Release build with Ninja; extra arguments go to
# cmake. A folder that another generator made is made anew, since cmake refuses to switch.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f build/CMakeCache.txt ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' build/CMakeCache.txt; then
  rm -rf build
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
