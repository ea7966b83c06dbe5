#!/usr/bin/env bash
# The main job: the reference server with a demonstration account, and the
# client on the emulated PC dialling it (scripts/run-service.sh). In a window
# when a display is there; otherwise headless, with a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/bin/pc ] || scripts/build.sh
exec scripts/run-service.sh "$@"
