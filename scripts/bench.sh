#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (all, or those matching $1).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOR_TESTS=OFF -DZOR_BENCH=ON >/dev/null
cmake --build build/bench -j "$(nproc)"
for b in build/bench/bench/bench_*; do
  [[ -x "$b" ]] || continue
  if [[ $# -eq 0 || "$b" == *"$1"* ]]; then "$b"; fi
done
