#!/usr/bin/env bash
# The main job on the embedded defaults: the device with the demo script and the development
# affirmation service.
#   1. The development affirmation service starts on a free port of 127.0.0.1, and the widget
#      extension is installed with that service as its ApiBaseUrl.
#   2. The host app runs its script, which publishes a user id, a streak, an affirmation and
#      moods through WidgetDataManager (the demo link calmoraapp://demo asks it to).
#   3. The affirmation widget's first timeline of the day fetches an affirmation from the service,
#      and the four widgets are drawn to PNGs beside each other.
#   4. With a display: the live home screen (`simdevice serve`) is served and its address
#      printed; open it in a browser, Ctrl-C ends it.
#      With --no-browser or no display: the demo week's scenario report and the gallery of every
#      widget state are written, and their paths printed.
# Everything lands in ./out (the device container is ./out/device).
set -euo pipefail
cd "$(dirname "$0")/.."

browser=1
port=8080
for arg in "$@"; do
  case $arg in
    --no-browser) browser=0 ;;
    --port=*) port=${arg#--port=} ;;
    *) echo "usage: bash scripts/demo.sh [--no-browser] [--port=N]" >&2; exit 2 ;;
  esac
done
[[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] || browser=0

bash scripts/build.sh

out=$PWD/out
rm -rf "$out/device"
mkdir -p "$out"
sim() { build/bin/simdevice --container "$out/device" "$@"; }
step() { printf '\n== %s ==\n' "$*"; }

step "start the development affirmation service"
service_log=$out/affirmation_service.log
build/bin/affirmation_service --port 0 >"$service_log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT
service_url=
for _ in $(seq 100); do
  service_url=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$service_log" || true)
  [[ -n $service_url ]] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n $service_url ]] || { cat "$service_log" >&2; echo "the affirmation service did not start" >&2; exit 1; }
echo "affirmation service: $service_url"

step "install the widget extension, asking that service for affirmations"
sim install --setting "ApiBaseUrl=$service_url"

step "launch the host app with the demo link; its script publishes the widget data"
sim app launch --url calmoraapp://demo

step "the affirmation widget fetches today's affirmation from the service"
sim widget timeline AffirmationWidget | grep "^\["

step "the four widgets as the phone draws them now"
for kind in Checkin StreakWidget AffirmationWidget Binnacle; do
  sim widget render "$kind" --png "$out/$kind.png" >/dev/null
  echo "$kind: $out/$kind.png"
done

if ((browser)); then
  step "the live home screen (Ctrl-C ends it)"
  sim serve --port "$port"
  exit 0
fi

step "the demo week, in virtual time"
# A device of its own: the week starts on a fresh phone, in Madrid, with its own service.
rm -rf "$out/demo-week-device"
build/bin/simdevice --container "$out/demo-week-device" --tz Europe/Madrid \
  run scenarios/demo-week.scenario --report "$out/demo-week" >"$out/demo-week.log"
echo "scenario report: $out/demo-week/index.html"

step "every widget state, light and dark, in four languages, on two phones"
sim gallery --out "$out/gallery"
