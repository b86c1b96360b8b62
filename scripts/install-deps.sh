#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing. With --browser
# (./test.sh, while it builds) only what the browser tests need instead: Chromium, Node.js and
# their npm packages.
set -euo pipefail
browser=false
# The tests' libraries are part of every build: cmake configures the tests with the programs.
packages=(build-essential cmake ninja-build libboost-dev nlohmann-json3-dev libfmt-dev
          libcurl4-openssl-dev libzip-dev libsodium-dev googletest libgtest-dev
          libbenchmark-dev)
browser_packages=(chromium chromium-driver nodejs)
case "${1:-}" in
  --browser) browser=true; packages=("${browser_packages[@]}") ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm may come with the machine's Node.js rather than as its own package.
if $browser; then command -v npm >/dev/null || missing+=(npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
$browser || exit 0
# The browser test drives Chromium through playwright-core (never its own browser download).
browser="$(dirname "$0")/../tests/browser"
if [ ! -d "$browser/node_modules/playwright-core" ]; then
  (cd "$browser" && npm ci --no-audit --no-fund --silent) || echo "npm ci failed: the browser test will be skipped"
fi
