#!/usr/bin/env bash
# How long the demo week takes: plays scenarios/demo-week.scenario on a fresh device (Madrid,
# its own container and report folder each run), RUNS times after one warm-up, and prints the
# median wall time with the fastest and slowest. Uses hyperfine when it is installed.
# Usage: bench/demo_week.sh [BUILD_DIR] [RUNS]     (defaults: build, 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-5}
scenario=$here/../scenarios/demo-week.scenario
sim=$build/bin/simdevice
[[ -x $sim ]] || { echo "demo_week: no $sim (build first)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/demo-week-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One run: a fresh device; a failed scenario fails the benchmark.
once="rm -rf '$work/device' '$work/report' && '$sim' --container '$work/device' --tz Europe/Madrid \
run '$scenario' --report '$work/report' >'$work/last.log' 2>&1"

if command -v hyperfine >/dev/null; then
  exec hyperfine --warmup 1 --runs "$runs" --shell bash --command-name "demo week" "$once"
fi

sh -c "$once" || { tail -20 "$work/last.log" >&2; echo "demo_week: the scenario failed" >&2; exit 1; }
times=()
for ((i = 0; i < runs; i++)); do
  start=$(date +%s.%N)
  sh -c "$once" || { tail -20 "$work/last.log" >&2; echo "demo_week: the scenario failed" >&2; exit 1; }
  end=$(date +%s.%N)
  times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
done
steps=$(grep -o '[0-9]* steps passed, [0-9]* expectations held' "$work/last.log" | tail -1 || echo "?")
printf '%s\n' "${times[@]}" | sort -n | awk -v runs="$runs" -v steps="$steps" '
  { t[NR] = $1 }
  END {
    median = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "demo week (%s): median %.2f s over %d runs (fastest %.2f s, slowest %.2f s)\n",
           steps, median, runs, t[1], t[NR]
  }'
