#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, test and benchmark Tavro.
set -euo pipefail
pkgs=(build-essential cmake ninja-build libgc-dev libgtest-dev libgmock-dev
      libbenchmark-dev libpixman-1-dev libcairo2-dev libmpfr-dev clang
      zlib1g-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo_cmd apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
