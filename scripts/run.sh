#!/usr/bin/env bash
# Sets everything up, builds, and starts the program.
# Without a display: xvfb-run -a scripts/run.sh  (or QT_QPA_PLATFORM=offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh default
exec build/default/ui/vimo
