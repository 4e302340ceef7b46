#!/usr/bin/env bash
# The main job on the embedded defaults: a short tour of the shared widget store through the
# simulated device. Everything lands in ./out/device (the device container).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
sim() { build/bin/simdevice --container out/device "$@"; }
suite=group.com.calmora.calmorapp.widgets
rm -rf out/device
sim defaults write "$suite" sharedUid -string demo-user
sim defaults write "$suite" streakData -data-string '{"count":7,"timestamp":1741204800}'
sim defaults write "$suite" affirmationLastFetchTime -date 2025-03-05T20:00:00Z
echo "== the suite $suite, as the widgets will read it =="
sim defaults export "$suite"
