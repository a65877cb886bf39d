#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build's figures under Wine (make bench-windows), in one table: its window beside a
# window of the same controls with nothing behind them (the fair floor), a bare Win32 window of
# the same size and the Linux build's Qt window, from start to the first painted frame and in
# memory after a hold of polling; how late a heartbeat on the
# window's thread fires while polling and during Setups; what an exchange costs beyond the
# 200 ms pause through the Win32 serial layer and through the Linux build's, on one simulator;
# and the sizes of what ships. On a virtual display of its own and a Wine prefix of its own,
# each window and the exchanges against a simulator of their own.
#   bench/win/run.sh [BENCH_DIR [WINDOWS_DIR]]    BENCH_QUICK=1: 3 start-ups, a 10 s hold
set -euo pipefail
cd "$(dirname "$0")/../.."
BENCH_DIR=${1:-build-bench}
WINDOWS_DIR=${2:-build-windows}

if [ -z "${LEDPANEL_BENCH_DISPLAY:-}" ]; then
  exec env LEDPANEL_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
began=$SECONDS

win_panel="$WINDOWS_DIR/bin/ledpanel-bench-win-panel.exe"
win_bare="$WINDOWS_DIR/bin/ledpanel-bench-win-bare.exe"
win_controls="$WINDOWS_DIR/bin/ledpanel-bench-win-controls.exe"
win_driver="$WINDOWS_DIR/bin/ledpanel-bench-win-driver.exe"
sim="$BENCH_DIR/bin/ledpanel-sim"
qt_panel="$BENCH_DIR/bin/ledpanel-bench-panel"
linux_driver="$BENCH_DIR/bin/ledpanel-bench-driver-client"
for program in "$win_panel" "$win_bare" "$win_controls" "$win_driver" "$sim" "$qt_panel" "$linux_driver"; do
  [ -f "$program" ] || { echo "bench-windows: $program is not built (make bench-windows builds it)" >&2; exit 1; }
done
runs=10
hold=60
rounds=5     # of exchanges, during the hold: each side's client in turn, who goes first alternates
per_round=10 # status and command exchanges each, per side
if [ -n "${BENCH_QUICK:-}" ]; then
  runs=3
  hold=10
  rounds=1
  per_round=5
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/ledpanel-winbench.XXXXXX")
export WINEPREFIX="$workdir/prefix"
children=()
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  for child in "${children[@]}"; do kill "$child" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT
# Qt's and the simulators' own chatter.
log="$WINDOWS_DIR/bench-children.log"
: >"$log"

scripts/wine-private-prefix "$WINEPREFIX" "$WINDOWS_DIR"
scripts/wine-run  # the server and Wine's services, up before anything is timed

# A simulator on a terminal of its own: start_sim NAME makes $workdir/NAME and NAME.log.
start_sim() {
  "$sim" --link "$workdir/$1" </dev/null >/dev/null 2>"$workdir/$1.log" &
  children+=($!)
  for _ in $(seq 100); do
    [ -e "$workdir/$1" ] && return
    sleep 0.05
  done
  echo "bench-windows: the simulator did not start" >&2
  exit 1
}
start_sim ttyWin  # the Win32 window's, COM2
start_sim ttyQt   # the Qt window's
start_sim ttyX    # the exchanges': COM3 under Wine
ln -s "$workdir/ttyWin" "$WINEPREFIX/dosdevices/com2"
ln -s "$workdir/ttyX" "$WINEPREFIX/dosdevices/com3"
qt_env=(env QT_QPA_PLATFORM=xcb LEDPANEL_COM2="$workdir/ttyQt")

# median p95 max of the numbers on standard input, with $1 decimals
spread() {
  sort -g | awk -v d="${1:-1}" '{v[NR] = $1} END {
    p95 = int(0.95 * NR + 0.999); if (p95 < 1) p95 = 1
    f = "%." d "f"
    printf f " / " f " / " f, (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[p95], v[NR] }'
}
median() { spread 3 | cut -d/ -f1 | tr -d ' '; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
within() { awk -v r="${1%x}" -v most="$2" 'BEGIN { print (r > 0 && r <= most ? "met" : "NOT met") }'; }
now_us() { echo "${EPOCHREALTIME//[!0-9]/}"; }
frame_ms() { awk -v s="$1" '/^frame_utc_ns/ {printf "%.1f\n", ($2 / 1000 - s) / 1000}' "$2"; }

# Start-ups, taking turns: from just before Wine (or the Qt program) is started to the first
# complete frame on the wall clock, and under Wine from the process's creation as it counts it.
win_exe() {
  case $1 in
    panel) echo "$win_panel" ;;
    controls) echo "$win_controls" ;;
    bare) echo "$win_bare" ;;
  esac
}
for _ in $(seq "$runs"); do
  for kind in panel controls bare; do
    exe=$(win_exe "$kind")
    start=$(now_us)
    scripts/wine-run "$exe" >"$workdir/start.out" 2>/dev/null
    frame_ms "$start" "$workdir/start.out" >>"$workdir/start-$kind"
    awk '/^frame_since_start_ms/ {print $2}' "$workdir/start.out" >>"$workdir/inside-$kind"
    awk '/^main_since_start_ms/ {print $2}' "$workdir/start.out" >>"$workdir/main-$kind"
    awk '/^frame_cpu_ms/ {print $2}' "$workdir/start.out" >>"$workdir/cpu-$kind"
  done
  start=$(now_us)
  "${qt_env[@]}" "$qt_panel" </dev/null >"$workdir/start.out" 2>>"$log"
  frame_ms "$start" "$workdir/start.out" >>"$workdir/start-qt"
done

# The hold: both panels poll all 12 channels while the window of the form's controls and the bare
# window idle. Meanwhile the two exchange clients take turns on the third simulator; then the four
# memories are read at one instant, and the Win32 windows run their heartbeat spans.
declare -A pid
for kind in panel controls bare; do
  exe=$(win_exe "$kind")
  scripts/wine-run "$exe" --hold "$hold" >"$workdir/hold-$kind" 2>/dev/null &
  pid[$kind]=$!
done
"${qt_env[@]}" "$qt_panel" --hold "$hold" </dev/null >"$workdir/hold-qt" 2>>"$log" &
pid[qt]=$!
children+=("${pid[qt]}")
polls_before=$(grep -c 'status -> 92 bytes' "$workdir/ttyWin.log" || true)

for round in $(seq "$rounds"); do
  for side in $(if [ $((round % 2)) -eq 1 ]; then echo win linux; else echo linux win; fi); do
    if [ "$side" = win ]; then
      LEDPANEL_COM2=COM3 scripts/wine-run "$win_driver" "$per_round" "$per_round" 2>>"$log"
    else
      LEDPANEL_COM2="$workdir/ttyX" "$linux_driver" "$per_round" "$per_round" 2>>"$log"
    fi | tr -d '\r' | awk '{print $1, $2 / 1e6 - 200, $NF}' >>"$workdir/exchanges-$side"
  done
done

for _ in $(seq $((hold * 10 + 300))); do
  grep -q '^held' "$workdir/hold-panel" && grep -q '^held' "$workdir/hold-controls" &&
    grep -q '^held' "$workdir/hold-bare" && grep -q '^done' "$workdir/hold-qt" && break
  sleep 0.1
done
for kind in panel controls bare qt; do
  awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} /^Private_(Clean|Dirty):/ {u += $2} END {print r / 1024, p / 1024, u / 1024}' \
    "/proc/${pid[$kind]}/smaps_rollup" >"$workdir/mem-$kind"
done
polls=$(($(grep -c 'status -> 92 bytes' "$workdir/ttyWin.log" || true) - polls_before))
kill "${pid[qt]}"
wait "${pid[panel]}" "${pid[controls]}" "${pid[bare]}"

field() { awk -v key="$2" '$1 == key {$1 = ""; print substr($0, 2)}' "$workdir/hold-$1"; }
late() { field "$1" "$2" | awk '{printf "%s / %s / %s", $1, $2, $3}'; }
answers() { field "$1" "$2" | awk '$2 > 16 || $3 > 50 {bad = 1} END {print (NR && !bad ? "met" : "NOT met")}'; }
mib() { awk -v n="$2" '{printf "%.1f", $n}' "$workdir/mem-$1"; }
size() { awk -v b="$(stat -c %s "$1")" 'BEGIN {printf "%.0f KiB", b / 1024}'; }
beyond() { awk -v kind="$2" '$1 == kind {print $2}' "$workdir/exchanges-$1"; }
took() { awk -v kind="$2" '$1 == kind {n++; ok += $3} END {printf "%d of %d", ok, n}' "$workdir/exchanges-$1"; }
lost() { awk -v kind="$1" '$1 == kind {n++; ok += $3} END {print (n && ok == n ? "met" : "NOT met")}' \
  "$workdir/exchanges-win" "$workdir/exchanges-linux"; }

stage="$WINDOWS_DIR/package/ledpanel-$(awk -F'"' '/VALUE "ProductVersion"/ {print $4}' "$WINDOWS_DIR/win/ledpanel.rc")"
started() { median <"$workdir/start-$1"; }
inside() { median <"$workdir/inside-$1"; }
working_set() { field "$1" memory_kib | cut -d' ' -f1; }
start_ratio=$(ratio "$(started panel)" "$(started controls)")
inside_ratio=$(ratio "$(inside panel)" "$(inside controls)")
ws_ratio=$(ratio "$(working_set panel)" "$(working_set controls)")
status_ratio=$(ratio "$(beyond win status | median)" "$(beyond linux status | median)")
command_ratio=$(ratio "$(beyond win command | median)" "$(beyond linux command | median)")
exchanges=$((rounds * per_round))
{
  echo "| measure | ours: the Windows build under Wine | reference | ratio | goal | met? | Qt window, Linux build |"
  echo "| --- | --- | --- | --- | --- | --- | --- |"
  echo "| start to first painted frame [ms], $runs each, median / p95 / max | $(spread <"$workdir/start-panel") | the form's controls alone $(spread <"$workdir/start-controls") | $start_ratio | <= 1.2x the controls alone | $(within "$start_ratio" 1.2) | $(spread <"$workdir/start-qt") |"
  echo "|   the same, vs the bare window | $(spread <"$workdir/start-panel") | bare window $(spread <"$workdir/start-bare") | $(ratio "$(started panel)" "$(started bare)") | - | - | - |"
  echo "|   the form's controls alone, vs the bare window | $(spread <"$workdir/start-controls") | bare window $(spread <"$workdir/start-bare") | $(ratio "$(started controls)" "$(started bare)") | - | - | - |"
  echo "| process created to first painted frame [ms] | $(spread <"$workdir/inside-panel") | the controls alone $(spread <"$workdir/inside-controls") | $inside_ratio | - | - | - |"
  echo "|   the same, vs the bare window | $(spread <"$workdir/inside-panel") | bare window $(spread <"$workdir/inside-bare") | $(ratio "$(inside panel)" "$(inside bare)") | - | - | - |"
  echo "|   of which process created to wWinMain (Wine and the DLLs) [ms] | $(spread <"$workdir/main-panel") | the controls alone $(spread <"$workdir/main-controls"); bare window $(spread <"$workdir/main-bare") | $(ratio "$(median <"$workdir/main-panel")" "$(median <"$workdir/main-controls")") | - | - | - |"
  echo "| CPU time of the process at its first frame [ms] (Wine counts it in 10 ms steps) | $(spread 0 <"$workdir/cpu-panel") | the controls alone $(spread 0 <"$workdir/cpu-controls"); bare window $(spread 0 <"$workdir/cpu-bare") | $(ratio "$(median <"$workdir/cpu-panel")" "$(median <"$workdir/cpu-controls")") | - | - | - |"
  echo "| working set / private bytes after $hold s of polling, as Windows tells them [KiB] | $(field panel memory_kib | tr ' ' /) | the controls alone $(field controls memory_kib | tr ' ' /) | $ws_ratio | <= 1.2x the controls alone | $(within "$ws_ratio" 1.2) | - |"
  echo "|   the same, vs the bare window | $(field panel memory_kib | tr ' ' /) | bare window $(field bare memory_kib | tr ' ' /) | $(ratio "$(working_set panel)" "$(working_set bare)") | - | - | - |"
  echo "| RSS after $hold s of polling, all read at once [MiB] | $(mib panel 1) | the controls alone $(mib controls 1); bare window $(mib bare 1) | $(ratio "$(mib panel 1)" "$(mib controls 1)"); $(ratio "$(mib panel 1)" "$(mib bare 1)") | - | - | $(mib qt 1) |"
  echo "| PSS of the same [MiB] | $(mib panel 2) | the controls alone $(mib controls 2); bare window $(mib bare 2) | $(ratio "$(mib panel 2)" "$(mib controls 2)"); $(ratio "$(mib panel 2)" "$(mib bare 2)") | - | - | $(mib qt 2) |"
  echo "| private pages of the same [MiB] | $(mib panel 3) | the controls alone $(mib controls 3); bare window $(mib bare 3) | $(ratio "$(mib panel 3)" "$(mib controls 3)"); $(ratio "$(mib panel 3)" "$(mib bare 3)") | - | - | $(mib qt 3) |"
  echo "| heartbeat late, polling 12 channels (30 s) [ms] median / p99 / max | $(late panel late_polling) | bare window $(late bare late_polling) | - | p99 <= 16, max <= 50 | $(answers panel late_polling) | - |"
  echo "| heartbeat late, 20 Setups in a row [ms] median / p99 / max | $(late panel late_setups) | bare window $(late bare late_setups) | - | p99 <= 16, max <= 50 | $(answers panel late_setups) | - |"
  echo "| ReadStatus beyond the 200 ms pause [ms], $exchanges each, median / p95 / max | $(beyond win status | spread 3) | Linux build $(beyond linux status | spread 3) | $status_ratio | - | - | - |"
  echo "| Command beyond the pause [ms] | $(beyond win command | spread 3) | Linux build $(beyond linux command | spread 3) | $command_ratio | - | - | - |"
  echo "| status replies accepted / commands acknowledged | $(took win status) / $(took win command) | Linux build $(took linux status) / $(took linux command) | - | none lost | $([ "$(lost status)" = met ] && lost command || echo "NOT met") | - |"
  echo "| ledpanel.exe as built (debug information) / as shipped (stripped) | $(size "$WINDOWS_DIR/bin/ledpanel.exe") / $(size "$stage/ledpanel.exe") | - | - | - | - | - |"
  echo "| the MSI / the zip | $(size "$WINDOWS_DIR"/ledpanel-*-x64.msi) / $(size "$WINDOWS_DIR"/ledpanel-*-x64.zip) | - | - | - | - | - |"
} | tee "$WINDOWS_DIR/bench-table.md"
echo
echo "Status replies the simulator sent the Win32 window during the hold: $polls (two a second is all of them); $(nproc) cores, $(wine --version 2>/dev/null); $((SECONDS - began)) s."
