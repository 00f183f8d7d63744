#!/usr/bin/env bash
# tests/app/build_script.sh <source dir>: scripts/build.sh's job count, run over a copy of the
# script with stand-ins for the package check and for cmake (which records its arguments).
set -euo pipefail
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zor_build_script.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$src/scripts/build.sh" "$work/tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/install-deps.sh"
printf '#!/bin/sh\necho "$*" >>"%s/cmake.log"\n' "$work" >"$work/bin/cmake"
chmod +x "$work/tree/scripts/install-deps.sh" "$work/bin/cmake"

failures=0
# expect <jobs wanted on the build line, or "refused"> <ZOR_BUILD_JOBS, or "unset">
expect() {
  local want=$1 setting=$2 rc=0
  rm -f "$work/cmake.log"
  if [[ "$setting" == unset ]]; then
    env -u ZOR_BUILD_JOBS PATH="$work/bin:$PATH" "$work/tree/scripts/build.sh" 2>"$work/err" || rc=$?
  else
    ZOR_BUILD_JOBS=$setting PATH="$work/bin:$PATH" "$work/tree/scripts/build.sh" 2>"$work/err" || rc=$?
  fi
  local built
  built=$(grep -e '--build' "$work/cmake.log" 2>/dev/null || true)
  if [[ "$want" == refused ]]; then
    if [[ $rc -eq 0 || -n "$built" ]] || ! grep -q ZOR_BUILD_JOBS "$work/err"; then
      echo "FAILED: ZOR_BUILD_JOBS='$setting' was not refused (exit $rc, '$built')"
      failures=$((failures + 1))
    fi
  elif [[ $rc -ne 0 || "$built" != "--build build/release -j $want" ]]; then
    echo "FAILED: ZOR_BUILD_JOBS=$setting: exit $rc, build line '$built', wanted -j $want"
    failures=$((failures + 1))
  fi
}
expect "$(nproc)" unset
expect "$(nproc)" ""
expect 3 3
expect 1 1
for bad in 0 -2 x 2x " 4"; do expect refused "$bad"; done
[[ $failures -eq 0 ]] && echo "build.sh honours ZOR_BUILD_JOBS"
exit $(( failures > 0 ))
