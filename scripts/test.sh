#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh default
ctest --preset default

# The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (leak checking included).
scripts/setup.sh asan
ctest --preset asan

# The number reader and both formats against their exact oracles, a minute
# per target.
scripts/fuzz.sh 60
