#!/usr/bin/env bash
# The library's main job on this machine: builds the release tree, starts the gateway
# simulator on 127.0.0.1, runs the example application examples/order_demo against it (login,
# cash orders, a cancel, a paged query, logout; every callback printed), stops the simulator
# and prints the latency table of the run with latency_report. Exits non-zero when an expected
# callback is missing, the simulator found a fault in what the client sent, or a rule of
# examples/order_demo/latency_rules.cfg has no row in the table.
#
#   scripts/demo.sh              build (scripts/build.sh), then run
#   ZOR_DEMO_BUILD_DIR=<tree> scripts/demo.sh
#                                run from an already built tree (CI uses its test tree)
#   ZOR_DEMO_KEEP=1              keep the run's directory (logs, journal, latency files)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ -n "${ZOR_DEMO_BUILD_DIR:-}" ]]; then
  build=$ZOR_DEMO_BUILD_DIR
  cmake --build "$build" --target order_demo gateway_simulator latency_report zorzovuvori >/dev/null
else
  build=build/release
  scripts/build.sh
fi
for f in lib/libzorzovuvori.so examples/order_demo/order_demo \
         tools/gateway_simulator/gateway_simulator tools/latency_report/latency_report; do
  [[ -x "$build/$f" || -f "$build/$f" ]] || { echo "demo: $build/$f was not built" >&2; exit 1; }
done

# The run gets a directory of its own, laid out as an application is deployed: the program,
# the library with zor_zovuv_ori.xml beside it, and the logs, journal and latency files the
# library writes next to the program.
run=$(mktemp -d "${TMPDIR:-/tmp}/zor_demo.XXXXXX")
sim_pid=
finish() {
  if [[ -n "$sim_pid" ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [[ -z "${ZOR_DEMO_KEEP:-}" ]]; then rm -rf "$run"; else echo "demo: files kept in $run"; fi
}
trap finish EXIT
mkdir -p "$run/lib"
cp "$build/lib/libzorzovuvori.so" examples/order_demo/zor_zovuv_ori.xml "$run/lib/"
cp "$build/examples/order_demo/order_demo" "$run/"

# The simulator's script holds the demo credentials; the example reads its passwords from the
# environment.
script=$root/examples/order_demo/gateway_script.txt
setting() { sed -n "s/^$1[[:space:]]*=[[:space:]]*//p" "$script"; }

"$build/tools/gateway_simulator/gateway_simulator" --script "$script" \
  >"$run/simulator.out" 2>"$run/simulator.err" &
sim_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^gateway_simulator listening on 127\.0\.0\.1:\([0-9]*\) .*$/\1/p' "$run/simulator.out")
  [[ -n "$port" ]] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$port" ]]; then
  echo "demo: the gateway simulator did not start" >&2
  cat "$run/simulator.err" >&2
  exit 1
fi
echo "== gateway simulator on 127.0.0.1:$port"

echo "== examples/order_demo"
status=0
(cd "$run" && ZOR_VOB_PASSWORD=$(setting vob_password) \
   ZOR_CUSTOMER_PASSWORD=$(setting customer_password) \
   LD_LIBRARY_PATH="$run/lib" exec ./order_demo "127.0.0.1:$port" "$(setting cust_id)") &
demo_pid=$!
wait "$demo_pid" || status=$?

kill "$sim_pid"
sim_status=0
wait "$sim_pid" || sim_status=$?
sim_pid=
cat "$run/simulator.out"
if [[ $sim_status -ne 0 ]]; then
  cat "$run/simulator.err" >&2
  echo "demo: the gateway simulator ended with $sim_status" >&2
  [[ $status -ne 0 ]] || status=$sim_status
fi

echo "== latency_report"
# The library moves its latency files next to the program at Stop; what it could not move is
# still in /dev/shm.
mkdir -p "$run/latency"
find "$run" -path "$run/latency" -prune -o -name '*.lat' -exec mv {} "$run/latency/" \;
shm="/dev/shm/$(id -un)_latency_data"
if [[ -d "$shm" ]]; then
  find "$shm" -name "*_order_demo_${demo_pid}_*.lat" -exec mv {} "$run/latency/" \;
fi
rules=$root/examples/order_demo/latency_rules.cfg
if ! "$build/tools/latency_report/latency_report" --latency-data-dir "$run/latency" \
     --indicator-config "$rules" >"$run/latency_report.out"; then
  cat "$run/latency_report.out"
  echo "demo: latency_report failed" >&2
  [[ $status -ne 0 ]] || status=1
else
  cat "$run/latency_report.out"
  # Every rule has its row: the run recorded the request points (A1, A2), the order answers'
  # (A3-A5) and the returns of the exchange's confirmations (A6-A8).
  while IFS='=' read -r name _; do
    [[ -z "$name" || "$name" == Percentage* ]] && continue
    if ! grep -Eq "^\|[[:space:]]+$name[[:space:]]+\|" "$run/latency_report.out"; then
      echo "demo: the latency table has no row for $name" >&2
      [[ $status -ne 0 ]] || status=1
    fi
  done <"$rules"
fi

if [[ $status -eq 0 ]]; then echo "== demo passed"; else echo "== demo FAILED ($status)" >&2; fi
exit "$status"
