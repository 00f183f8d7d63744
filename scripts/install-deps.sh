#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Returns at once when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-dev lld clang-format ccache python3 git iproute2
  libboost-dev libboost-thread-dev libboost-filesystem-dev libboost-regex-dev
  libboost-program-options-dev libboost-date-time-dev libboost-chrono-dev
  libboost-system-dev libboost-locale-dev
  libssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev pkgconf
  libgtest-dev libgmock-dev libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}"
# sudo drops exported variables, so the setting goes on its command line.
if [[ $(id -u) -eq 0 ]]; then
  apt() { DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
else
  command -v sudo >/dev/null || { echo "need root to install: ${missing[*]}" >&2; exit 1; }
  apt() { sudo DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
fi
apt update -q
apt install -y -q --no-install-recommends "${missing[@]}"
