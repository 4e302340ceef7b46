#!/usr/bin/env bash
# The main job on the embedded defaults: the first story end to end.
#   1. The host app runs its script, which publishes a user id, a streak, an affirmation and
#      moods through WidgetDataManager (the demo link calmoraapp://demo asks it to).
#   2. The device takes the reload requests the app made.
#   3. It asks the streak widget for its timeline, in the extension's own process.
#   4. It draws the entry to PNGs, light and dark, and prints where they are.
# Everything lands in ./out (the device container is ./out/device).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

out=$PWD/out
rm -rf "$out/device"
mkdir -p "$out"
sim() { build/bin/simdevice --container "$out/device" "$@"; }

step() { printf '\n== %s ==\n' "$*"; }

step "install the widget extension on the device"
sim install

step "launch the host app with the demo link; its script publishes the widget data"
sim app launch --url calmoraapp://demo

step "reload requests the device received (oldest first)"
sim reloads --drain

step "the timeline service asks the streak widget for its timeline"
sim widget timeline StreakWidget --out "$out/streak-timeline.json"
echo "timeline: $out/streak-timeline.json"

step "the streak widget on the home screen"
sim --appearance light widget render StreakWidget --png "$out/streak-light.png"
sim --appearance dark widget render StreakWidget --png "$out/streak-dark.png"
echo "light: $out/streak-light.png"
echo "dark:  $out/streak-dark.png"
