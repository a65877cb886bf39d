#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Which OpenSSL scripts/build-mosquitto-windows hands the Windows build, with a cache made
# beforehand and an apt that fetches no source (as a mirror that lists a version without having
# its files): a build that will do is used without building anything, the cache folder it names
# is the one of the version built, and a version other than the one asked for is a warning that
# names both.
# Usage: mosquitto_cache_test.sh SCRIPT
set -euo pipefail

script=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ledpanel-mosquitto-cache.XXXXXX")
trap 'rm -rf "$work"' EXIT

# apt as the script meets it: the candidates, the versions of the source package Debian's lists
# offer (FAKE_OFFERED), lists that cannot be fetched (FAKE_OFFLINE=1), and sources that cannot.
mkdir -p "$work/bin"
cat >"$work/bin/apt-cache" <<'EOF'
#!/usr/bin/env bash
case "$1" in
  policy) [ "$2" = libssl-dev ] && echo "  Candidate: $FAKE_CANDIDATE" || echo "  Candidate: 2.0.11-1" ;;
  showsrc) for v in $FAKE_OFFERED; do printf 'Package: openssl\nVersion: %s\n\n' "$v"; done ;;
esac
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_LOG"
if [ "$1" = update ] && [ "${FAKE_OFFLINE:-0}" = 0 ]; then exit 0; fi
echo "E: Failed to fetch http://deb.debian.org/debian-security/pool/$*  404  Not Found"
exit 100
EOF
chmod +x "$work/bin/apt-cache" "$work/bin/apt-get"

# Runs the script for one row: the cache holds complete builds with the OpenSSL versions
# `cached`; prints the folder it names, its status, and its standard error in $run/err.
run_case() {
  local run=$1 cached=$2 v
  mkdir -p "$run/cache/ledpanel"
  for v in $cached; do
    mkdir -p "$run/cache/ledpanel/openssl-$v-mingw64" "$run/cache/ledpanel/mosquitto-2.0.11-1-openssl-$v-mingw64"
    touch "$run/cache/ledpanel/openssl-$v-mingw64/.complete" \
      "$run/cache/ledpanel/mosquitto-2.0.11-1-openssl-$v-mingw64/.complete"
  done
  : >"$run/apt.log"
  PATH=$work/bin:$PATH XDG_CACHE_HOME=$run/cache TMPDIR=$run FAKE_LOG=$run/apt.log \
    bash "$script" --print-dir 2>"$run/err" && echo "status 0" || echo "status $?"
}

new=3.0.22-1~deb12u2 old=3.0.20-1~deb12u2 older=3.0.17-1~deb12u2
# name | candidate | OPENSSL_VERSION | offered | offline | cached | folder (empty: fails) | warns | apt
rows=(
  "mirror without the candidate's files|$new||$older $new $old|0|$older $old|$old|yes|yes"
  "offline after such a fallback|$new||$new $old|1|$old|$old|yes|yes"
  "a newer build than the candidate|$old||$new $old|0|$new|$new|no|no"
  "OPENSSL_VERSION names one exactly|$old|$new|$new $old|0|$old||no|yes"
)
i=0
for row in "${rows[@]}"; do
  IFS='|' read -r name candidate exact offered offline cached folder warns apt <<<"$row"
  i=$((i + 1))
  run=$work/run-$i
  result=$(FAKE_CANDIDATE=$candidate FAKE_OFFERED=$offered FAKE_OFFLINE=$offline \
    OPENSSL_VERSION=$exact run_case "$run" "$cached")
  want="status 1"
  [ -n "$folder" ] && want="$run/cache/ledpanel/mosquitto-2.0.11-1-openssl-$folder-mingw64
status 0"
  if [ "$result" = "$want" ]; then ok "$name: ${folder:-fails}"; else fail "$name: got '$result', want '$want'"; fi
  # Nothing is built: no folder appears but those made above.
  made=$(find "$run/cache/ledpanel" -mindepth 1 -maxdepth 1 -type d | wc -l)
  [ "$made" -eq $(($(wc -w <<<"$cached") * 2)) ] || fail "$name: the cache has $made folders"
  if [ "$warns" = yes ]; then
    grep -q "warning: OpenSSL $candidate .*OpenSSL $folder instead" "$run/err" &&
      ok "$name: warns" || fail "$name: no warning naming $candidate and $folder: $(cat "$run/err")"
  elif grep -q warning "$run/err"; then
    fail "$name: warns: $(cat "$run/err")"
  fi
  if [ "$apt" = no ] && [ -s "$run/apt.log" ]; then fail "$name: used the network: $(cat "$run/apt.log")"; fi
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
