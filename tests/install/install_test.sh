#!/usr/bin/env bash
# `cmake --install` gives a working device: installed into a temporary folder, its simdevice
# runs from / (and, moved elsewhere, still finds its app, extension, bundles, modules and page
# relative to itself), and prints the project's version.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2

tmp=$(mktemp -d "${TMPDIR:-/tmp}/calmora-install.XXXXXX")
serve_pid=
cleanup() {
  [[ -n $serve_pid ]] && kill "$serve_pid" 2>/dev/null && wait "$serve_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" || {
  cat "$tmp/install.log"
  fail "cmake --install failed"
}

cd /
S=$tmp/prefix/bin/simdevice
got=$("$S" --version)
[[ $got == "simdevice $version" ]] || fail "--version printed \"$got\", not \"simdevice $version\""

"$S" --container "$tmp/device" widget render StreakWidget --png "$tmp/streak.png" >"$tmp/render.log" ||
  { cat "$tmp/render.log"; fail "widget render failed"; }
[[ $(head -c 8 "$tmp/streak.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
  fail "widget render wrote no PNG"

# Moved, the tree still works: nothing in it names the folder it was installed into.
mv "$tmp/prefix" "$tmp/moved"
S=$tmp/moved/bin/simdevice
D=(--container "$tmp/device" --now 2025-03-05T21:30:00+01:00 --tz Europe/Madrid)
"$S" "${D[@]}" app call saveUid '"installed-user"' >"$tmp/app.log" ||
  { cat "$tmp/app.log"; fail "app call failed"; }
"$S" "${D[@]}" --out "$tmp/checkin.json" widget timeline Checkin >"$tmp/checkin.log" ||
  { cat "$tmp/checkin.log"; fail "widget timeline failed"; }
grep -q '"hasUid": true' "$tmp/checkin.json" || fail "the check-in widget did not see the user id"

# The page of `serve` comes from the installed copy.
echo '<!-- the installed page -->' >>"$tmp/moved/share/calmora/simdevice-web/index.html"
"$S" "${D[@]}" serve --port 0 >"$tmp/serve.log" 2>&1 &
serve_pid=$!
for _ in $(seq 100); do
  grep -q '^serving on ' "$tmp/serve.log" && break
  sleep 0.1
done
url=$(sed -n 's/^serving on //p' "$tmp/serve.log")
[[ -n $url ]] || { cat "$tmp/serve.log"; fail "serve did not start"; }
page=$(python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1]).read().decode())' "$url/")
[[ $page == *'<!-- the installed page -->'* ]] || fail "serve did not serve the installed page"
echo "install test: passed"
