#!/bin/sh
# Runs the command given inside a new user and network namespace holding a veth pair,
# veth0 10.77.0.1/24 and veth1 10.77.0.2/24, with permanent neighbour entries for both
# addresses and for 127.0.0.1 on both ends, so ARP lookups for them resolve (an engine on
# 10.77.0.1 can then answer a test's peer on loopback). Unprivileged.
# Where unprivileged namespaces or the ip tool are missing, the test is reported as skipped (77).
if ! command -v ip >/dev/null 2>&1 || ! unshare -rn true 2>/dev/null; then
  echo "skipped: no unprivileged user and network namespaces, or no ip tool"
  exit 77
fi
exec unshare -rn sh -c '
set -e
ip link set lo up
ip link add veth0 type veth peer name veth1
ip addr add 10.77.0.1/24 dev veth0
ip addr add 10.77.0.2/24 dev veth1
ip link set veth0 up
ip link set veth1 up
m0=$(ip -br link show veth0 | awk "{print \$3}")
m1=$(ip -br link show veth1 | awk "{print \$3}")
for dev in veth0 veth1; do
  ip neigh replace 10.77.0.1 lladdr "$m0" dev $dev nud permanent
  ip neigh replace 10.77.0.2 lladdr "$m1" dev $dev nud permanent
  ip neigh replace 127.0.0.1 lladdr "$m0" dev $dev nud permanent
done
exec "$@"' sh "$@"
