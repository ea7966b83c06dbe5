#!/usr/bin/env bash
# dosbox at a fixed, modest speed (PC_DOSBOX for the scenarios): the test
# programs need little, and an emulator running flat out would take a core of
# its own from the machines and the server beside it.
here=$(cd "$(dirname "$0")" && pwd)
exec dosbox "$@" -conf "$here/dosbox_light.conf"
