#!/usr/bin/env bash
# Installs what is missing, builds the product and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake --preset default -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset default --target vekk-ombrel
exec build/default/bin/vekk-ombrel "$@"
