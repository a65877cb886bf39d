#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows window's figures under Wine (make bench-windows), beside a bare Win32 window of the
# same size, in one table: start to first painted frame, memory after 60 s of polling, how late
# a heartbeat on the window's thread fires while polling and during Setups, and the sizes of what
# ships. On a virtual display of its own and a prefix of its own, against ledpanel-sim on COM2.
#   bench/win/run.sh [BUILD_DIR [WINDOWS_DIR]]    BENCH_QUICK=1: 3 start-ups, a 10 s hold
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
WINDOWS_DIR=${2:-build-windows}

if [ -z "${LEDPANEL_BENCH_DISPLAY:-}" ]; then
  exec env LEDPANEL_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

probe="$WINDOWS_DIR/bin/ledpanel-bench-win.exe"
for program in "$BUILD_DIR/bin/ledpanel-sim" "$probe"; do
  [ -f "$program" ] || { echo "bench-windows: $program is not built (make build windows)" >&2; exit 1; }
done
runs=10
hold=60
if [ -n "${BENCH_QUICK:-}" ]; then
  runs=3
  hold=10
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/ledpanel-winbench.XXXXXX")
export WINEPREFIX="$workdir/prefix"
sim_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT

scripts/wine-private-prefix "$WINEPREFIX" "$WINDOWS_DIR"
scripts/wine-run  # the server and Wine's services, up before anything is timed
"$BUILD_DIR/bin/ledpanel-sim" --link "$workdir/ttyLED" </dev/null >/dev/null 2>"$workdir/sim.log" &
sim_pid=$!
for _ in $(seq 100); do
  [ -e "$workdir/ttyLED" ] && break
  sleep 0.05
done
ln -s "$workdir/ttyLED" "$WINEPREFIX/dosdevices/com2"

# median p95 max of the numbers on standard input
spread() {
  sort -g | awk '{v[NR] = $1} END {
    p95 = int(0.95 * NR + 0.999); if (p95 < 1) p95 = 1
    printf "%.1f / %.1f / %.1f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[p95], v[NR] }'
}
median() { spread | cut -d/ -f1 | tr -d ' '; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }

# Start-ups, taking turns: from just before Wine is started to the first complete frame, and
# from the process's creation as the system counts it.
for _ in $(seq "$runs"); do
  for kind in panel bare; do
    start=$(date +%s%N)
    scripts/wine-run "$probe" "$kind" >"$workdir/start.out" 2>/dev/null
    frame=$(awk '/^frame_utc_ns/ {print $2}' "$workdir/start.out")
    echo "$(( (frame - start) / 1000 ))" | awk '{print $1 / 1000}' >>"$workdir/start-$kind"
    awk '/^frame_since_start_ms/ {print $2}' "$workdir/start.out" >>"$workdir/inside-$kind"
  done
done

# The hold: the panel polls all 12 channels while the bare window idles; both memories are read
# at one instant, then each runs its heartbeat spans.
declare -A pid
for kind in panel bare; do
  scripts/wine-run "$probe" "$kind" --hold "$hold" >"$workdir/hold-$kind" 2>/dev/null &
  pid[$kind]=$!
done
for _ in $(seq $((hold * 10 + 300))); do
  grep -q '^held' "$workdir/hold-panel" && grep -q '^held' "$workdir/hold-bare" && break
  sleep 0.1
done
for kind in panel bare; do
  awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} /^Private_(Clean|Dirty):/ {u += $2} END {print r / 1024, p / 1024, u / 1024}' \
    "/proc/${pid[$kind]}/smaps_rollup" >"$workdir/mem-$kind"
done
polls_before=$(grep -c 'status -> 92 bytes' "$workdir/sim.log" || true)
wait "${pid[panel]}" "${pid[bare]}"

field() { awk -v key="$2" '$1 == key {$1 = ""; print substr($0, 2)}' "$workdir/hold-$1"; }
late() { field "$1" "$2" | awk '{printf "%s / %s / %s", $1, $2, $3}'; }
mib() { awk -v n="$2" '{printf "%.1f", $n}' "$workdir/mem-$1"; }
size() { awk -v b="$(stat -c %s "$1")" 'BEGIN {printf "%.0f KiB", b / 1024}'; }

stage="$WINDOWS_DIR/package/ledpanel-$(awk -F'"' '/VALUE "ProductVersion"/ {print $4}' "$WINDOWS_DIR/win/ledpanel.rc")"
start_panel=$(median <"$workdir/start-panel")
start_bare=$(median <"$workdir/start-bare")
inside_panel=$(median <"$workdir/inside-panel")
inside_bare=$(median <"$workdir/inside-bare")
{
  echo "| measure | ours | bare Win32 window | ratio |"
  echo "| --- | --- | --- | --- |"
  echo "| start to first painted frame, Wine started [ms], $runs each | $(spread <"$workdir/start-panel") | $(spread <"$workdir/start-bare") | $(ratio "$start_panel" "$start_bare") |"
  echo "| process created to first painted frame [ms] | $(spread <"$workdir/inside-panel") | $(spread <"$workdir/inside-bare") | $(ratio "$inside_panel" "$inside_bare") |"
  echo "| RSS after $hold s of polling, both read at once [MiB] | $(mib panel 1) | $(mib bare 1) | $(ratio "$(mib panel 1)" "$(mib bare 1)") |"
  echo "| PSS of the same [MiB] | $(mib panel 2) | $(mib bare 2) | $(ratio "$(mib panel 2)" "$(mib bare 2)") |"
  echo "| private pages of the same [MiB] | $(mib panel 3) | $(mib bare 3) | $(ratio "$(mib panel 3)" "$(mib bare 3)") |"
  echo "| working set / private bytes, as Windows tells them [KiB] | $(field panel memory_kib | tr ' ' /) | $(field bare memory_kib | tr ' ' /) | - |"
  echo "| heartbeat late, polling 12 channels (30 s) [ms] med / p99 / max | $(late panel late_polling) | $(late bare late_polling) | - |"
  echo "| heartbeat late, 20 Setups in a row [ms] med / p99 / max | $(late panel late_setups) | $(late bare late_setups) | - |"
  echo "| ledpanel.exe as built (debug information) / as shipped (stripped) | $(size "$WINDOWS_DIR/bin/ledpanel.exe") / $(size "$stage/ledpanel.exe") | - | - |"
  echo "| the MSI / the zip | $(size "$WINDOWS_DIR"/ledpanel-*-x64.msi) / $(size "$WINDOWS_DIR"/ledpanel-*-x64.zip) | - | - |"
} | tee "$WINDOWS_DIR/bench-table.md"
echo
echo "Status replies the simulator sent during the hold: $polls_before (two a second is all of them); $(nproc) cores, $(wine --version 2>/dev/null)."
