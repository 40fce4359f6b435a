#!/usr/bin/env bash
# Installs the Debian package on a clean Debian 12 system and starts it there:
#   scripts/check-package.sh [package.deb]
# Builds the package first when none is given (scripts/package.sh), then
# makes a minimal Debian 12 (debootstrap, variant minbase) under
# build/check-package/root, installs the package in it with apt-get, which
# fetches whatever it depends on, and runs the installed `vimo` on Qt's
# offscreen platform for a few seconds: a program that is still running when
# the timeout stops it has started. Needs root and the network path to a
# Debian mirror that apt on this machine uses (taken from apt's own list of
# sources, or VIMO_DEBIAN_MIRROR). Slow (minutes): not part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi

if [ $# -ge 1 ]; then
  deb=$(realpath "$1")
else
  scripts/package.sh
  debs=(build/default/package/vimo_*.deb)
  deb=$(realpath "${debs[0]}")
fi

command -v debootstrap >/dev/null || scripts/setup.sh default debootstrap

mirror=${VIMO_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
  'Identifier: Packages' | awk '$2 == "bookworm" && $3 == "main" { print $1; exit }')}
if [ -z "$mirror" ]; then
  echo "check-package: no bookworm mirror in apt's sources; set VIMO_DEBIAN_MIRROR" >&2
  exit 2
fi

work=$PWD/build/check-package
root=$work/root
unmount() {
  for m in "$root/proc" "$root/dev/pts"; do
    if mountpoint -q "$m"; then umount "$m"; fi
  done
}
trap unmount EXIT
unmount
rm -rf "$root"
mkdir -p "$work/debs"

echo "check-package: a minimal Debian 12 in $root"
if ! debootstrap --variant=minbase --cache-dir="$work/debs" bookworm "$root" "$mirror" \
  >"$work/debootstrap.log" 2>&1; then
  tail -n 20 "$work/debootstrap.log"
  echo "check-package: debootstrap failed; log $work/debootstrap.log" >&2
  exit 1
fi
mount -t proc proc "$root/proc"

echo "check-package: apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
if ! chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 \
  apt-get install -y --no-install-recommends "./tmp/$(basename "$deb")" >"$work/install.log" 2>&1; then
  tail -n 30 "$work/install.log"
  echo "check-package: the package does not install; log $work/install.log" >&2
  exit 1
fi
echo "check-package: installed, with $(grep -c '^Setting up' "$work/install.log") packages in all"

rc=0
mkdir -m 700 "$root/run/vimo-runtime"
chroot "$root" env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=/run/vimo-runtime \
  timeout 5 vimo >"$work/run.log" 2>&1 || rc=$?
if [ "$rc" -ne 124 ]; then
  cat "$work/run.log"
  echo "check-package: vimo exited with $rc before the timeout: it did not start" >&2
  exit 1
fi
echo "check-package: vimo ran on the offscreen platform until the 5 s timeout stopped it"
if [ -s "$work/run.log" ]; then
  echo "check-package: it said:"
  sed 's/^/  /' "$work/run.log"
fi
