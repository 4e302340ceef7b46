#!/usr/bin/env bash
# Builds the fuzzers (preset "fuzz": clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on its seed corpus for a bounded time
# (FUZZ_SECONDS, default 30). Prints each fuzzer's executions and coverage; a crash, a hang,
# a leak or a sanitizer report fails the run, and its input is kept in out/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds=${FUZZ_SECONDS:-30}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_JOBS:-3}"
# JavaScriptCore's own heap is not followed by LeakSanitizer (see the file).
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

out=out/fuzz
mkdir -p "$out"
failed=()
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  # New inputs go to a scratch folder: the seeds in the repository stay as they are.
  scratch=$(mktemp -d)
  log="$out/$name.log"
  if build-fuzz/bin/"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$out/$name-" "$scratch" "$corpus" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    echo "fuzz: $name: $runs executions, $cov (edges, features)"
  else
    echo "fuzz: $name FAILED (see $log)"
    grep -E 'ERROR|property broken|Test unit written' "$log" | head -5 || true
    failed+=("$name")
  fi
  rm -rf "$scratch"
done
((${#failed[@]} == 0)) || { echo "fuzz: failing: ${failed[*]}"; exit 1; }
