#!/usr/bin/env bash
# Configures (once) and builds the tree into build/ (or $TAVRO_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bdir=${TAVRO_BUILD_DIR:-$top/build}
btype=${TAVRO_BUILD_TYPE:-RelWithDebInfo}
if [ ! -f "$bdir/build.ninja" ]; then
  cmake -S "$top" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE="$btype" ${TAVRO_CMAKE_ARGS:-}
fi
cmake --build "$bdir" -j "$(nproc)" ${TAVRO_BUILD_TARGET:+--target "$TAVRO_BUILD_TARGET"}
