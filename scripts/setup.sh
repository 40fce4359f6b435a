#!/usr/bin/env bash
# Installs the Debian packages VIMO needs when they are missing (as root with
# apt-get, otherwise through sudo), then configures and builds one preset.
#   scripts/setup.sh [preset] [extra packages…]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
shift || true

packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
          libgl-dev libboost-dev fonts-liberation desktop-file-utils appstream "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
