#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Returns at once when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-dev clang-format ccache python3 git
  libboost-dev libboost-thread-dev libboost-filesystem-dev libboost-regex-dev
  libboost-program-options-dev libboost-date-time-dev libboost-chrono-dev
  libboost-system-dev libboost-locale-dev
  libssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "need root to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
