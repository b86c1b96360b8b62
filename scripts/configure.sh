#!/usr/bin/env bash
# Configures a build folder (default `build`; `--folder DIR` names another) for a Release
# build with Ninja; further arguments go to cmake. A folder that another generator made is
# made anew, since cmake refuses to switch.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=build
if [ "${1:-}" = "--folder" ]; then
  folder="$2"
  shift 2
fi
if [ -f "$folder/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$folder/CMakeCache.txt"; then
  rm -rf "$folder"
fi
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
