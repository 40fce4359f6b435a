#!/usr/bin/env bash
# Builds the Debian package of VIMO from the default build and checks it:
#   scripts/package.sh        -> build/default/package/vimo_<version>_<arch>.deb
# Installs what it needs when missing (dpkg-dev, whose dpkg-shlibdeps finds
# the library dependencies, and lintian), builds the default preset, makes
# the package with CPack, then checks that it holds exactly what
# `cmake --install` installs plus the Debian copyright and changelog, that
# the program in it is stripped, that it depends on the Qt libraries and the
# font, and that lintian finds no error. Exits non-zero when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/default
out=$build/package
scripts/setup.sh default dpkg-dev lintian

rm -f "$out"/vimo_*.deb
if ! (cd "$build" && cpack -G DEB) >"$out.log" 2>&1; then
  cat "$out.log"
  echo "package: cpack failed"
  exit 1
fi
debs=("$out"/vimo_*.deb)
deb=${debs[0]}
failed=0
fail() {
  echo "package: $*"
  failed=1
}

# What the package holds against what an install to /usr puts down.
scratch=$out/check
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/install/usr" >/dev/null
{
  (cd "$scratch/install" && find . -type f -o -type l)
  echo ./usr/share/doc/vimo/copyright
  echo ./usr/share/doc/vimo/changelog.gz
} | sort >"$scratch/expected"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$scratch/packaged"
if ! diff -u "$scratch/expected" "$scratch/packaged" >"$scratch/contents.diff"; then
  fail "contents differ from the install (- missing, + extra):"
  sed -n '3,$p' "$scratch/contents.diff"
fi

# The program ships without its symbol table and debug information.
dpkg-deb -x "$deb" "$scratch/root"
if readelf -S "$scratch/root/usr/bin/vimo" | grep -qE '\.(symtab|debug_info)'; then
  fail "usr/bin/vimo is not stripped"
fi

depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for d in libqt6widgets6 libqt6gui6 libqt6core6 libc6 fonts-liberation; do
  grep -qx "$d" <<<"$names" || fail "Depends lacks $d: $depends"
done

# Lintian: errors fail, the rest is shown.
lintian_rc=0
lintian --fail-on error "$deb" >"$scratch/lintian" 2>&1 || lintian_rc=$?
grep -v '^running with root privileges' "$scratch/lintian" || true
[ "$lintian_rc" -eq 0 ] || fail "lintian found errors"

files=$(wc -l <"$scratch/packaged")
echo "package: $deb, $(($(stat -c %s "$deb") / 1024)) KiB, $files files"
echo "package: Depends: $depends"
[ "$failed" -eq 0 ]
