#!/usr/bin/env bash
# Installs what is missing and builds the release library (build/release/lib/libzorzovuvori.so).
# ZOR_BUILD_JOBS=<n> builds with n jobs instead of one per processor (on a shared machine).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZOR_BUILD_JOBS:-$(nproc)}
if [[ ! "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "build.sh: ZOR_BUILD_JOBS must be a positive number of jobs, not '$jobs'" >&2
  exit 2
fi
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOR_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs"
