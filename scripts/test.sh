#!/usr/bin/env bash
# Installs what is missing, checks the sources' formatting, builds everything (warnings are
# errors) and runs every test through CTest: unit tests, page-script tests and end-to-end tests of
# the real program, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target (clang's libFuzzer) for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)
status=0
scripts/check-format.sh || status=1
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
# The end-to-end tests spend most of their time waiting on the program and their fixtures, so
# they run eight at a time even on a machine with fewer cores.
ctest --preset default -j "$(( jobs > 8 ? jobs : 8 ))" || status=1
ctest --preset sanitize -j "$jobs" || status=1
ctest --preset fuzz -j "$jobs" || status=1
exit $status
