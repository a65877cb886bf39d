#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the benchmarks built in BUILD_DIR (default build-bench) and prints one table.
# BENCH_QUICK=1 shrinks every repetition count for a smoke run.
set -euo pipefail
build_dir=${1:-build-bench}
runner="$build_dir/bin/ledpanel-bench"
if [ ! -x "$runner" ]; then
  echo "run.sh: $runner is missing; build with -DLEDPANEL_BUILD_BENCH=ON first (make bench does)" >&2
  exit 1
fi
# The children's own chatter (Qt's platform notes, the simulator's log) goes here, not into the table.
export BENCH_LOG="$build_dir/bench-children.log"
: > "$BENCH_LOG"
# The table is also kept beside the build, for pasting into bench/README.md.
"$runner" | tee "$build_dir/bench-table.md"
