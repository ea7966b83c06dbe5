#!/usr/bin/env bash
# Builds the project twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs the whole test suite on both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORV_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKORV_SANITIZE=ON -DKORV_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
(cd build && ctest --output-on-failure -j"$jobs") || status=1
(cd build-asan && ctest --output-on-failure -j"$jobs") || status=1

# CTest pads its lines to the longest test name: names past a wide terminal's
# line make the whole output unreadable. (Checked here, after the runs: ctest
# -N inside a test would overwrite the running ctest's log.)
long=$(cd build && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p' | awk 'length($0) > 100')
if [ -n "$long" ]; then
  echo "test names longer than 100 characters:"
  echo "$long"
  status=1
fi

# The fuzz targets need clang's libFuzzer (scripts/deps.sh installs it): each
# runs once over its corpus.
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is missing: the fuzz corpora cannot run (scripts/deps.sh installs clang)"
  exit 1
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DKORV_FUZZ=ON \
  -DKORV_WERROR=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target korv_fuzz_all
(cd build-fuzz && ctest --output-on-failure --no-tests=error -R '^fuzz_') || status=1
exit $status
