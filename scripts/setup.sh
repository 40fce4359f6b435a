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

# A name without an architecture means the build machine's own package (or
# an architecture-independent one); with arm64 added, dpkg knows both.
native=$(dpkg --print-architecture)
installed() {
  case $1 in
    *:*) dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -qx 'install ok installed' ;;
    *) dpkg-query -W -f='${Status} ${Architecture}\n' "$1" 2>/dev/null |
         grep -qE "^install ok installed ($native|all)\$" ;;
  esac
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
