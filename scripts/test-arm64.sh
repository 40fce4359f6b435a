#!/usr/bin/env bash
# The arm64 stage: cross-builds the program and its tests for arm64 with
# Debian's cross compiler and multiarch Qt, runs every test under
# qemu-aarch64, and compares the result texts of a grid of designs and typed
# entries with those of the native build, byte for byte. On arm64 long double
# is not the x87 format, so this is the build with the software extended type.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
# The package lists for arm64 come with the next apt-get update, which
# scripts/setup.sh runs before it installs what is missing.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "test-arm64: adding the arm64 architecture"
  "${sudo[@]}" dpkg --add-architecture arm64
fi

# The cross compiler and the emulator; the target's Qt, OpenGL headers and
# platform plugins; the build machine's Qt, whose moc, uic and rcc the cross
# build runs (scripts/setup.sh installs those with the rest).
scripts/setup.sh arm64 crossbuild-essential-arm64 qemu-user \
  qt6-base-dev:arm64 libgl-dev:arm64 qt6-qpa-plugins:arm64
# Every test, tst_ngspice too: the arm64 test runs the build machine's own
# ngspice, which it starts with a plain fork and exec (tests/spice/NgSpice.cpp).
ctest --preset arm64

# Native and arm64 result texts. The native side builds only the printer.
[ -f build/default/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default --target result_texts
corpus=fuzz/corpus/fuzz_number_input
build/default/tests/core/result_texts "$corpus" >build/arm64/result_texts.native.txt
qemu-aarch64 build/arm64/tests/core/result_texts "$corpus" >build/arm64/result_texts.arm64.txt
if ! cmp -s build/arm64/result_texts.native.txt build/arm64/result_texts.arm64.txt; then
  echo "test-arm64: result texts differ between the native and the arm64 build:" >&2
  diff build/arm64/result_texts.native.txt build/arm64/result_texts.arm64.txt | head -20 >&2
  exit 1
fi
echo "test-arm64: $(wc -l <build/arm64/result_texts.arm64.txt) result lines, the same on arm64 as native"
