#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the fleet benchmark built in BUILD_DIR (default build-bench) and prints its table.
# BENCH_QUICK=1: 2 and 5 rigs for a smoke run; BENCH_FLEET="10 25 50" and BENCH_FLEET_SPAN=30
# set the sizes and the seconds measured at each.
set -euo pipefail
build_dir=${1:-build-bench}
runner="$build_dir/bin/ledpanel-bench-fleet"
if [ ! -x "$runner" ]; then
  echo "fleet.sh: $runner is missing; make bench-fleet builds it" >&2
  exit 1
fi
export BENCH_LOG="$build_dir/bench-fleet-children.log"
: > "$BENCH_LOG"
"$runner" | tee "$build_dir/bench-fleet-table.md"
