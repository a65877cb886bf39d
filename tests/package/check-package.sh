#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the source and binary packages with dpkg-buildpackage from a scratch copy of the tree,
# unpacks the .deb into a scratch root and checks it the way a user meets it: files where the
# desktop entry, the AppStream description and the manual pages point, the licence, hardened
# programs whose debug information is in the -dbgsym package, the runner's service unit, the
# unpacked panel and runner running against the unpacked simulator, and lintian with nothing to
# say about any of the packages.
# Usage: check-package.sh SOURCE_DIR VERSION
set -euo pipefail

source=$1 version=$2

export LC_ALL=C.UTF-8
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ledpanel-package.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

out=$work/out
root=$out/root
bin=$root/usr/bin

package_checks() {
  # --- the packages, built and kept in the scratch folder
  local arch deb dbgsym changes f
  arch=$(dpkg --print-architecture)
  deb=$out/ledpanel_${version}_${arch}.deb
  dbgsym=$out/ledpanel-dbgsym_${version}_${arch}.deb
  changes=$out/ledpanel_${version}_${arch}.changes
  if ! bash "$source/scripts/build-package" "$out" --build=full >"$work/build.log" 2>&1; then
    tail -n 60 "$work/build.log"
    fail "dpkg-buildpackage"
    return
  fi
  for f in "$deb" "$dbgsym" "$changes" "$out/ledpanel_${version}.dsc"; do
    if [ ! -f "$f" ]; then
      ls -l "$out"
      fail "dpkg-buildpackage did not make $(basename "$f")"
      return
    fi
  done
  ok "built $(basename "$deb"), $(basename "$dbgsym") and the source package"

  # The package's version is the one the programs and pages were built with.
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
  local depends dep
  depends=$(field Depends)
  # A Qt library among the dependencies shows they were computed from the binaries.
  for dep in libqt6widgets6 libc6 fonts-liberation fonts-nanum; do
    [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
  done
  [[ ", $(field Recommends)," == *", qt6-wayland"[\ ,]* ]] ||
    fail "Recommends lacks qt6-wayland: $(field Recommends)"

  # --- unpacked: the files, and where the desktop entry and the pages point
  dpkg-deb -x "$deb" "$root"
  local program f
  for program in ledpanel ledpanel-sim ledpanel-run; do
    [ -x "$bin/$program" ] || fail "usr/bin/$program missing or not executable"
  done
  for f in usr/share/doc/ledpanel/copyright usr/share/doc/ledpanel/changelog.gz; do
    [ -s "$root/$f" ] || fail "$f missing"
  done

  # The copyright file in Debian's machine-readable format, its MIT licence word for word the
  # one in LICENSE (which is not shipped beside it: the copyright file is where Debian looks).
  local copyright=$root/usr/share/doc/ledpanel/copyright
  if [ -s "$copyright" ]; then
    [ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
      fail "copyright is not in the machine-readable format: $(head -n 1 "$copyright")"
    sed -n '/^Files: \*$/,/^$/p' "$copyright" | grep -qx 'License: MIT' ||
      fail "copyright has no 'Files: *' paragraph under License: MIT"
    sed -n '/^License: MIT$/,/^$/{/^License:/d;/^$/d;s/^ //;s/^\.$//;p}' "$copyright" >"$work/mit.txt"
    sed -n '/^Permission/,$p' "$source/LICENSE" >"$work/LICENSE.body"
    if [ -s "$work/LICENSE.body" ] && cmp -s "$work/mit.txt" "$work/LICENSE.body"; then
      ok "copyright carries the MIT text of LICENSE"
    else
      fail "the MIT text in copyright differs from LICENSE:"
      diff "$work/LICENSE.body" "$work/mit.txt" || true
    fi
  fi

  local desktop=$root/usr/share/applications/ledpanel.desktop msg exec_line categories c icon_name icon
  if [ -f "$desktop" ]; then
    if msg=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$msg" ]; then
      ok "desktop entry validates"
    else
      fail "desktop-file-validate: $msg"
    fi
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [ "$exec_line" = ledpanel ] || fail "Exec is '$exec_line'; the menu starts the panel without options"
    [ -x "$bin/$exec_line" ] || fail "Exec=$exec_line is not in usr/bin of the package"
    categories=$(sed -n 's/^Categories=//p' "$desktop")
    for c in Utility Electronics; do
      [[ ";$categories" == *";$c;"* ]] || fail "Categories lacks $c: $categories"
    done
    icon_name=$(sed -n 's/^Icon=//p' "$desktop")
    icon=$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg
    if [ -f "$icon" ] && [ "$(file -b --mime-type "$icon")" = image/svg+xml ]; then
      ok "Icon=$icon_name resolves to an SVG"
    else
      fail "Icon=$icon_name has no SVG under usr/share/icons/hicolor/scalable/apps"
    fi
  else
    fail "usr/share/applications/ledpanel.desktop missing"
  fi

  # --- the runner's service: a template unit where bookworm's systemd and dh_installsystemd look,
  # that runs the packaged program on the instance's recipe, counts the exit after SIGTERM as
  # clean, and that systemd reads without a word. The maintainer scripts leave it alone: a run
  # drives LEDs, so only the operator starts one.
  local unit=$root/lib/systemd/system/ledpanel-run@.service script
  if [ -f "$unit" ]; then
    [ "$(sed -n 's/^ExecStart=//p' "$unit")" = "/usr/bin/ledpanel-run /etc/ledpanel/%i.toml" ] ||
      fail "the unit's ExecStart is '$(sed -n 's/^ExecStart=//p' "$unit")'"
    grep -Eq '^SuccessExitStatus=(.* )?130( |$)' "$unit" || fail "the unit does not take exit status 130 as success"
    if command -v systemd-analyze >/dev/null; then
      # The unpacked program stands where the installed one would be; its page is looked up
      # among the unpacked pages.
      mkdir -p "$work/units"
      sed "s|^ExecStart=/usr/bin/|ExecStart=$bin/|" "$unit" >"$work/units/ledpanel-run@.service"
      if msg=$(MANPATH=$root/usr/share/man systemd-analyze verify "$work/units/ledpanel-run@rig1.service" 2>&1) &&
         [ -z "$msg" ]; then
        ok "ledpanel-run@.service verifies"
      else
        fail "systemd-analyze verify ledpanel-run@rig1.service: $msg"
      fi
    fi
  else
    fail "lib/systemd/system/ledpanel-run@.service missing"
  fi
  dpkg-deb -e "$deb" "$work/control"
  for script in preinst postinst prerm postrm; do
    if [ -f "$work/control/$script" ] && grep -q 'ledpanel-run' "$work/control/$script"; then
      fail "$script enables, starts or stops ledpanel-run:"
      grep -n 'ledpanel-run' "$work/control/$script"
    fi
  done

  # --- the AppStream description: valid, named by its id, launching the shipped desktop entry,
  # and its newest release the package's version
  local metainfo id launchable release
  metainfo=$(find "$root/usr/share/metainfo" -name '*.metainfo.xml' 2>/dev/null)
  if [ "$(wc -l <<<"$metainfo")" -eq 1 ] && [ -f "$metainfo" ]; then
    if msg=$(appstreamcli validate --no-net --pedantic --no-color "$metainfo" 2>&1); then
      ok "$(basename "$metainfo") validates"
    else
      fail "appstreamcli validate: $msg"
    fi
    id=$(sed -n 's:^ *<id>\(.*\)</id>$:\1:p' "$metainfo")
    [ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "$(basename "$metainfo") does not carry its id '$id'"
    launchable=$(sed -n 's:^ *<launchable type="desktop-id">\(.*\)</launchable>$:\1:p' "$metainfo")
    [ -n "$launchable" ] && [ -f "$root/usr/share/applications/$launchable" ] ||
      fail "metainfo launches '$launchable', which is not in usr/share/applications"
    release=$(grep -o -m 1 '<release version="[^"]*"' "$metainfo" | cut -d '"' -f 2)
    [ "$release" = "$version" ] || fail "metainfo's newest release is '$release', the project's version $version"
  else
    fail "not one AppStream file under usr/share/metainfo: ${metainfo:-none}"
  fi

  # --- hardening, read from the installed programs themselves, and their debug information in
  # the -dbgsym package under their build ids
  local elf symbols build_id debug
  dpkg-deb -x "$dbgsym" "$work/dbgsym"
  for program in "$bin"/*; do
    elf=$(basename "$program")
    readelf -hW "$program" | grep -Eq '^ +Type: +DYN ' || fail "$elf is not position-independent"
    readelf -lW "$program" | grep -q GNU_RELRO || fail "$elf has no read-only relocation segment"
    readelf -dW "$program" | grep -q BIND_NOW || fail "$elf does not bind now"
    symbols=$(readelf --dyn-syms -W "$program")
    grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$elf has no stack protector"
    grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || fail "$elf calls no fortified libc function"
    build_id=$(readelf -nW "$program" | sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p')
    debug=$work/dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
    if [ -z "$build_id" ] || ! readelf -SW "$debug" 2>/dev/null | grep ' \.debug_info ' >/dev/null; then
      fail "$elf: no debug information in the -dbgsym package for build id '$build_id'"
    fi
  done
  ok "programs PIE, RELRO, bind now, stack protector, fortified calls, debug information aside"

  # Every program has its page, every page renders without warnings, and our own pages named
  # in SEE ALSO are shipped too.
  local page ref name section
  for program in "$bin"/*; do
    program=$(basename "$program")
    page=$root/usr/share/man/man1/$program.1.gz
    if [ ! -f "$page" ]; then
      fail "no manual page for $program"
      continue
    fi
    if ! MANWIDTH=80 man --warnings -l "$page" >"$work/$program.txt" 2>"$work/$program.warn" ||
       [ -s "$work/$program.warn" ]; then
      fail "man -l $program.1.gz: $(cat "$work/$program.warn")"
    fi
    grep -Eq "^ +$program +- " "$work/$program.txt" || fail "$program.1 has no NAME line for $program"
    grep -Eq "^ledpanel $version " "$work/$program.txt" || fail "$program.1 does not carry version $version"
    for ref in $(sed -n '/^SEE ALSO/,/^[A-Z]/p' "$work/$program.txt" | grep -o 'ledpanel[a-z0-9-]*([1-8])'); do
      name=${ref%(*} section=${ref#*(}
      section=${section%)}
      [ -f "$root/usr/share/man/man$section/$name.$section.gz" ] || fail "$program.1 refers to $ref, which is not shipped"
    done
  done
  ok "manual pages checked"

  # The bias errors the panel's manual quotes are the ones in the program: their fixed text,
  # after the quoted input and before the limits the program fills in, is in the binary.
  local quoted texts=0
  while IFS= read -r quoted; do
    quoted=${quoted#*\' }
    quoted=${quoted%.}
    quoted=${quoted%%-[0-9]*}
    texts=$((texts + 1))
    grep -aqF -- "$quoted" "$bin/ledpanel" || fail "ledpanel.1 quotes an error the program lacks: '$quoted'"
  done < <(MANWIDTH=200 man -l "$root/usr/share/man/man1/ledpanel.1.gz" 2>/dev/null |
           sed -n "s/^ *\('[^']*' is not a valid .*\)/\1/p")
  [ "$texts" -ge 2 ] || fail "ledpanel.1 quotes $texts bias errors, expected the integer and the range error"

  # --- the unpacked simulator's help, and its page covering every option and live command
  local options commands word status=0
  "$bin/ledpanel-sim" --help >"$work/sim-help.txt" 2>&1 || status=$?
  if [ "$status" -eq 0 ] && [ -f "$work/ledpanel-sim.txt" ]; then
    options=$(grep -o -- '--[a-z][a-z-]*' "$work/sim-help.txt" | sort -u)
    commands=$(sed -n '/^Live commands/,/^$/p' "$work/sim-help.txt" | awk 'NR > 1 && NF { print $1 }' | sort -u)
    if [ -z "$options" ] || [ -z "$commands" ]; then
      fail "ledpanel-sim --help lists no options or no live commands"
    fi
    for word in $options $commands; do
      grep -q -- "$word" "$work/ledpanel-sim.txt" || fail "ledpanel-sim.1 does not mention $word"
    done
    ok "ledpanel-sim --help: $(wc -w <<<"$options") options, $(wc -w <<<"$commands") live commands, all in its manual page"
  else
    fail "ledpanel-sim --help exited with status $status: $(cat "$work/sim-help.txt")"
  fi

  # --- the unpacked panel's command line, without a display: help and version answer, every
  # option it lists is in its page, a usage error is 2, and a plain start says why in one line
  local nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
  status=0
  "${nodisplay[@]}" "$bin/ledpanel" --version >"$work/panel-version.txt" 2>&1 || status=$?
  [ "$status" -eq 0 ] && [ "$(cat "$work/panel-version.txt")" = "ledpanel $version" ] ||
    fail "ledpanel --version: status $status, '$(cat "$work/panel-version.txt")'"
  status=0
  "${nodisplay[@]}" "$bin/ledpanel" --help >"$work/panel-help.txt" 2>&1 || status=$?
  options=$(grep -o -- '--[a-z][a-z-]*' "$work/panel-help.txt" | sort -u)
  if [ "$status" -ne 0 ] || [ "$(wc -w <<<"$options")" -lt 4 ]; then
    fail "ledpanel --help: status $status: $(cat "$work/panel-help.txt")"
  fi
  for word in $options; do
    grep -q -- "$word" "$work/ledpanel.txt" || fail "ledpanel.1 does not mention $word"
  done
  status=0
  "${nodisplay[@]}" "$bin/ledpanel" --no-such-option >/dev/null 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "ledpanel with an unknown option exited with $status, not 2"
  status=0
  "${nodisplay[@]}" "$bin/ledpanel" >/dev/null 2>"$work/panel-nodisplay.txt" || status=$?
  [ "$status" -eq 1 ] && [ "$(wc -l <"$work/panel-nodisplay.txt")" -eq 1 ] &&
    grep -q 'xvfb-run' "$work/panel-nodisplay.txt" ||
    fail "ledpanel without a display: status $status: $(cat "$work/panel-nodisplay.txt")"
  ok "ledpanel --help, --version, a usage error and no display answer as its page says"

  # --- the unpacked runner's command line: help and version, every option in its page, and a
  # usage error is 2
  if [ -x "$bin/ledpanel-run" ]; then
    status=0
    "$bin/ledpanel-run" --version >"$work/run-version.txt" 2>&1 || status=$?
    [ "$status" -eq 0 ] && [ "$(cat "$work/run-version.txt")" = "ledpanel-run $version" ] ||
      fail "ledpanel-run --version: status $status, '$(cat "$work/run-version.txt")'"
    status=0
    "$bin/ledpanel-run" --help >"$work/run-help.txt" 2>&1 || status=$?
    options=$(grep -o -- '--[a-z][a-z-]*' "$work/run-help.txt" | sort -u)
    if [ "$status" -ne 0 ] || [ "$(wc -w <<<"$options")" -lt 7 ]; then
      fail "ledpanel-run --help: status $status: $(cat "$work/run-help.txt")"
    fi
    for word in $options; do
      grep -q -- "$word" "$work/ledpanel-run.txt" || fail "ledpanel-run.1 does not mention $word"
    done
    status=0
    "$bin/ledpanel-run" --no-such-option >/dev/null 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "ledpanel-run with an unknown option exited with $status, not 2"
    ok "ledpanel-run --help, --version and a usage error answer as its page says"
  fi

  # --- lintian on the source package, the .deb and the -dbgsym .deb: no tag at all, pedantic
  # and informational ones included. Its complaint about running as root is no tag.
  local lintian_status=0
  lintian --no-cfg --display-info --pedantic "$changes" >"$work/lintian.txt" 2>"$work/lintian.err" ||
    lintian_status=$?
  if [ "$lintian_status" -ne 0 ] || grep -q . "$work/lintian.txt"; then
    cat "$work/lintian.txt" "$work/lintian.err"
    fail "lintian (status $lintian_status) has something to say"
  else
    ok "lintian has nothing to say about the source, the .deb and the -dbgsym .deb"
  fi
}

run_checks() {
  local tty=$work/tty sim_pid panel_pid status=0
  local init='02 07 01 00 03|[[:space:]]init([[:space:]]|$)'
  "$bin/ledpanel-sim" --link "$tty" </dev/null >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  pids+=("$sim_pid")
  for _ in $(seq 200); do
    [ -s "$work/sim.out" ] && [ -e "$tty" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -e "$tty" ]; then
    fail "simulator did not come up: $(cat "$work/sim.err")"
    return
  fi
  # --port wins over the variable, which here leads nowhere; the log gets its header at once.
  QT_QPA_PLATFORM=offscreen LEDPANEL_COM2=$work/no-such-port \
    "$bin/ledpanel" --port "$tty" --log "$work/readings.csv" >"$work/panel.log" 2>&1 &
  panel_pid=$!
  pids+=("$panel_pid")
  sleep 2
  # The panel greets the device when its window shows; on a loaded machine give it longer.
  for _ in $(seq 300); do
    grep -Eq "$init" "$work/sim.err" && break
    sleep 0.1
  done
  if kill -0 "$panel_pid" 2>/dev/null; then
    ok "panel still running after 2 s"
  else
    wait "$panel_pid" || status=$?
    fail "panel exited with status $status: $(cat "$work/panel.log")"
  fi
  if grep -Eq "$init" "$work/sim.err"; then
    ok "simulator received the panel's init frame through --port"
  else
    fail "simulator never saw the panel's init frame; its log:"
    cat "$work/sim.err"
  fi
  local header
  header=$(head -n 1 "$work/readings.csv" 2>/dev/null)
  [[ "$header" == time,current1_mA,voltage1_V,power1_mW,current2_mA,*,power12_mW ]] ||
    fail "the readings log does not start with the header its page shows: '$header'"
}

# A short run of the unpacked runner against a simulator of its own (the panel holds the other
# one's port): it drives the recipe's channels, switches them off at the end, passes, and writes
# its log beside the recipe and its report.
runner_checks() {
  local tty=$work/run-tty sim_pid status=0 masks
  "$bin/ledpanel-sim" --link "$tty" </dev/null >"$work/run-sim.out" 2>"$work/run-sim.err" &
  sim_pid=$!
  pids+=("$sim_pid")
  for _ in $(seq 200); do
    [ -s "$work/run-sim.out" ] && [ -e "$tty" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -e "$tty" ]; then
    fail "the runner's simulator did not come up: $(cat "$work/run-sim.err")"
    return
  fi
  mkdir -p "$work/recipe"
  printf '%s\n' 'bias = 350' 'channels = [1, 3]' 'duration = "3s"' 'log = "short.csv"' \
    'report = "short.json"' "port = \"$tty\"" >"$work/recipe/short.toml"
  (cd "$work" && LEDPANEL_COM2=$work/no-such-port timeout 60 "$bin/ledpanel-run" --quiet recipe/short.toml \
     >"$work/run.out" 2>"$work/run.err") || status=$?
  masks=$(grep -o 'mask 0x[0-9A-Fa-f]*' "$work/run-sim.err" | tr '\n' ' ' || true)
  if [ "$status" -eq 0 ] && [ "$masks" = "mask 0x0005 mask 0x0000 " ]; then
    ok "ledpanel-run drove channels 1 and 3 for 3 s, then stopped them, and passed"
  else
    fail "ledpanel-run: status $status, masks sent '$masks': $(cat "$work/run.out" "$work/run.err")"
  fi
  [[ "$(head -n 1 "$work/recipe/short.csv" 2>/dev/null)" == time,current1_mA,* ]] ||
    fail "ledpanel-run wrote no readings log beside its recipe"
  grep -Eq '"exit_status": *0[^0-9]' "$work/recipe/short.json" 2>/dev/null ||
    fail "ledpanel-run's report is missing or not a pass"
}

package_checks
if [ -x "$bin/ledpanel" ] && [ -x "$bin/ledpanel-sim" ]; then
  run_checks
fi
if [ -x "$bin/ledpanel-run" ] && [ -x "$bin/ledpanel-sim" ]; then
  runner_checks
fi
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all package checks passed"
