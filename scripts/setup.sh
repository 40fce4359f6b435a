#!/usr/bin/env bash
# Installs the Debian packages VIMO needs when they are missing (as root with
# apt-get, otherwise through sudo), then configures and builds one preset.
#   scripts/setup.sh [preset] [extra packages…]
#   scripts/setup.sh --packages [extra packages…]   (the packages only)
# When another program (often an automatic upgrade on a freshly booted
# machine) holds the package manager's lock, it says so and waits for it, up
# to VIMO_APT_LOCK_TIMEOUT seconds (default 1800).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
shift || true

packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
          libgl-dev libboost-dev fonts-liberation fonts-dejavu-core desktop-file-utils appstream
          ngspice locales "$@")

# Installed for this machine's architecture (or for all): a package present
# only for another architecture, as cross-building leaves them, does not count.
# A name with an architecture (qt6-base-dev:arm64) asks for that one.
arch=$(dpkg --print-architecture)
installed() {
  case $1 in
    *:*) dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -qx 'install ok installed' ;;
    *) dpkg-query -W -f='${Status} ${Architecture}\n' "$1" 2>/dev/null |
         grep -qE "^install ok installed ($arch|all)\$" ;;
  esac
}

lock_timeout=${VIMO_APT_LOCK_TIMEOUT:-1800}
lock_files=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
            /var/cache/apt/archives/lock)

# Whether a process holds a lock on one of the package manager's lock files,
# read from the kernel's lock table so that no extra tool is needed: the
# sixth field of /proc/locks ends in the inode of the locked file.
lock_held() {
  local f inode
  for f in "${lock_files[@]}"; do
    inode=$(stat -c %i "$f" 2>/dev/null) || continue
    awk -v inode="$inode" '$2 != "->" && $6 ~ ":" inode "$" { found = 1 } END { exit !found }' \
      /proc/locks && return 0
  done
  return 1
}

# Runs apt-get once the lock is free. apt itself waits for the dpkg lock
# (DPkg::Lock::Timeout) if another program takes it between the check and the
# call, but `apt-get update` gives up at once on the lists lock: then the
# call is repeated while the lock stays held.
apt_get() {
  local start=$SECONDS told=0 rc
  while true; do
    if lock_held && ((SECONDS - start < lock_timeout)); then
      ((told)) || echo "setup: waiting for the package manager lock held by another program…"
      told=1
      sleep 2
      continue
    fi
    rc=0
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout="$((lock_timeout > SECONDS - start ? lock_timeout - (SECONDS - start) : 1))" \
      "$@" || rc=$?
    if ((rc != 0)) && lock_held && ((SECONDS - start < lock_timeout)); then
      continue
    fi
    return "$rc"
  done
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "$preset" = --packages ] && exit 0
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
