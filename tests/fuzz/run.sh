#!/bin/sh
# Runs one fuzz target for a bounded time: run.sh <target> <seed folder> <work folder> <seconds>.
# New inputs go to <work folder>/corpus and a crashing input to <work folder>/crash-*, so the
# seeds in the repository are only read. The last lines name the executions done.
set -eu
target=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work/corpus"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds"
