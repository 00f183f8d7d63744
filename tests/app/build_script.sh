#!/usr/bin/env bash
# tests/app/build_script.sh <source dir>: the job count (ZOR_BUILD_JOBS) of scripts/build.sh and
# scripts/test.sh, run over copies of the scripts with stand-ins for the package check, the
# documentation check, cmake, ctest and setarch (which record their arguments): nothing is
# installed, checked, built or tested.
set -euo pipefail
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zor_build_script.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$src/scripts/build.sh" "$src/scripts/test.sh" "$work/tree/scripts/"
printf '#!/bin/sh\necho install-deps >>"%s/run.log"\n' "$work" >"$work/tree/scripts/install-deps.sh"
printf '#!/bin/sh\necho check-docs >>"%s/run.log"\n' "$work" >"$work/tree/scripts/check-docs.sh"
chmod +x "$work/tree/scripts/install-deps.sh" "$work/tree/scripts/check-docs.sh"
for tool in cmake ctest setarch; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/run.log"\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# expect <script> <jobs wanted, or "refused"> <ZOR_BUILD_JOBS, or "unset">
# The lines that build or run tests (cmake --build, ctest) each carry the job count; a refused
# value stops the script before it installs or builds anything.
expect() {
  local script=$1 want=$2 setting=$3 rc=0
  : >"$work/run.log"
  if [[ "$setting" == unset ]]; then
    env -u ZOR_BUILD_JOBS PATH="$work/bin:$PATH" "$work/tree/scripts/$script" \
      >/dev/null 2>"$work/err" || rc=$?
  else
    ZOR_BUILD_JOBS=$setting PATH="$work/bin:$PATH" "$work/tree/scripts/$script" \
      >/dev/null 2>"$work/err" || rc=$?
  fi
  local jobbed
  jobbed=$(grep -E -e '--build|^(setarch .*)?ctest ' "$work/run.log" || true)
  if [[ "$want" == refused ]]; then
    if [[ $rc -eq 0 || -s "$work/run.log" ]] || ! grep -q "$script: ZOR_BUILD_JOBS" "$work/err"; then
      fail "$script: ZOR_BUILD_JOBS='$setting' was not refused before anything ran" \
        "(exit $rc, ran: $(tr '\n' ';' <"$work/run.log"))"
    fi
    return
  fi
  # build.sh builds once; test.sh builds and runs the ASan tree, then the TSan tree.
  local expected=4 lines
  [[ "$script" == build.sh ]] && expected=1
  lines=$(grep -c . <<<"$jobbed" || true)
  if [[ $rc -ne 0 || $lines -ne $expected ]] || grep -v -E -e "-j $want( |$)" <<<"$jobbed" >/dev/null; then
    fail "$script with ZOR_BUILD_JOBS=$setting: exit $rc, wanted -j $want on $expected lines:" \
      "$(tr '\n' ';' <<<"$jobbed")"
  fi
}
for script in build.sh test.sh; do
  expect "$script" "$(nproc)" unset
  expect "$script" "$(nproc)" ""
  expect "$script" 3 3
  expect "$script" 1 1
  for bad in 0 -2 x 2x " 4"; do expect "$script" refused "$bad"; done
done
[[ $failures -eq 0 ]] && echo "build.sh and test.sh honour ZOR_BUILD_JOBS"
exit $(( failures > 0 ))
