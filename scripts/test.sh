#!/usr/bin/env bash
# Installs what is missing, checks the documentation (scripts/check-docs.sh), builds every test
# (ASan+UBSan, then the concurrency tests under ThreadSanitizer, then the fuzz targets) and runs
# them all through CTest. The sanitizer trees build with clang: it compiles this code base in
# about half the processor time gcc takes, and its sanitizers caught what gcc's let pass (an enum
# value out of range, a reference to a misaligned field, a data race). ZOR_BUILD_JOBS=<n> builds
# and runs the tests with n jobs instead of one per processor (on a shared machine).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZOR_BUILD_JOBS:-$(nproc)}
if [[ ! "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: ZOR_BUILD_JOBS must be a positive number of jobs, not '$jobs'" >&2
  exit 2
fi
scripts/install-deps.sh

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# Multiplies the few time bounds tests still hold (how long before a wait counts as failed);
# raise it on a loaded or slow machine, e.g. ZOR_TEST_TIME_SCALE=3 scripts/test.sh.
export ZOR_TEST_TIME_SCALE=${ZOR_TEST_TIME_SCALE:-1}

# -g1 -O0: function names and line tables for sanitizer reports, no optimisation. clang builds
# the instrumented library in about half the time it takes at -Og; the ASan tests then run about
# a tenth longer, the ThreadSanitizer tests no longer. The library's components and every test
# folder compile in units of several files, the test code with one precompiled header
# (tests/CMakeLists.txt): that keeps the command's time down on two cores.
configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O0" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZOR_UNITY_COMPONENTS=ON "$@" >/dev/null
}

# Each phase reports its length, to watch the command's time on CI.
phase_start=$SECONDS
phase_done() { echo "== $1: $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

# The README and docs/: links and anchors, every configuration key named, the first program the
# file CI builds. It takes a second and names what is wrong.
echo "== documentation check"
scripts/check-docs.sh
phase_done "documentation check"

echo "== ASan+UBSan build and tests"
configure build/asan -DZOR_SANITIZE=address
cmake --build build/asan -j "$jobs"
phase_done "ASan+UBSan build"
ctest --test-dir build/asan --output-on-failure -j "$jobs"
phase_done "ASan+UBSan tests"

echo "== ThreadSanitizer: concurrency tests"
configure build/tsan -DZOR_SANITIZE=thread -DZOR_TSAN_ONLY=ON
cmake --build build/tsan -j "$jobs"
phase_done "ThreadSanitizer build"
# TSan needs a fixed address layout on kernels with high mmap randomisation.
setarch "$(uname -m)" -R ctest --test-dir build/tsan -L tsan --output-on-failure -j "$jobs" --no-tests=ignore
phase_done "ThreadSanitizer tests"

if [[ -f tests/fuzz/CMakeLists.txt ]]; then
  echo "== libFuzzer smoke runs"
  # Unoptimised like the rest: a smoke run of fixed length loses only executions by it, no checks.
  configure build/fuzz -DZOR_FUZZ=ON -DZOR_TESTS=OFF
  cmake --build build/fuzz -j "$jobs"
  phase_done "fuzz build"
  ctest --test-dir build/fuzz --output-on-failure -j "$jobs"
  phase_done "fuzz runs"
fi
echo "== all tests passed in $SECONDS s"
