#!/usr/bin/env bash
# installed_demo.sh <prefix> <program> <work dir>
# Runs the example, or the README's first program (same arguments), against the installed
# gateway simulator with the installed script, as the README's steps do: the simulator on a
# free loopback port, the credentials from its script, the program with the library found
# through its run path only. Fails when the program fails (the example misses a callback, the
# first program's order is not answered) or the simulator found a fault in what the client sent.
set -euo pipefail
prefix=$1 demo=$2 work=$3
script=$prefix/share/zorzovuvori/gateway_script.txt
setting() { sed -n "s/^$1[[:space:]]*=[[:space:]]*//p" "$script"; }
mkdir -p "$work"

exec {sim_out}< <(exec "$prefix/bin/gateway_simulator" --script "$script" 2>"$work/simulator.err")
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
port=
if read -r -t 60 line <&"$sim_out"; then
  port=$(sed -n 's/^gateway_simulator listening on 127\.0\.0\.1:\([0-9]*\)\( .*\)\{0,1\}$/\1/p' <<<"$line")
fi
if [[ -z "$port" ]]; then
  echo "the installed gateway_simulator did not start: ${line:-no output}" >&2
  cat "$work/simulator.err" >&2
  exit 1
fi

status=0
env --unset=LD_LIBRARY_PATH ZOR_VOB_USER="$(setting vob_user)" \
  ZOR_VOB_PASSWORD="$(setting vob_password)" ZOR_CUSTOMER_PASSWORD="$(setting customer_password)" \
  "$demo" "127.0.0.1:$port" "$(setting cust_id)" >"$work/order_demo.out" 2>&1 || status=$?

kill "$sim_pid"
sim_status=0
wait "$sim_pid" || sim_status=$?
trap - EXIT
cat "$work/order_demo.out"
cat <&"$sim_out"
if [[ $sim_status -ne 0 ]]; then
  cat "$work/simulator.err" >&2
  echo "the gateway simulator ended with $sim_status" >&2
fi
[[ $status -eq 0 && $sim_status -eq 0 ]]
