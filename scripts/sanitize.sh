#!/usr/bin/env bash
# The tests under the sanitizers (CI runs it after the test command): the whole suite
# built with AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded parts built with
# ThreadSanitizer. Each test runs through scripts/sanitize/run-test.sh, which fails it on any
# report from any of its processes and prints the report under the test's name.
#
# Usage: bash scripts/sanitize.sh [asan|tsan ...]   (both by default)
set -euo pipefail
cd "$(dirname "$0")/.."

# The threaded parts: the main queue, the bridge settling from other threads and the device
# channel (scripthost_tests), the store and the log under several threads (foundation_tests),
# the store under several writer processes (fault_tests), and the URL session's delegate queue
# with the main queue of the fetch client (network_manager_test).
tsan_targets=(foundation_tests scripthost_tests fault_tests network_manager_test)

jobs=${CALMORA_SANITIZE_JOBS:-$(nproc)}
presets=("$@")
((${#presets[@]})) || presets=(asan tsan)

for preset in "${presets[@]}"; do
  start=$SECONDS
  cmake --preset "$preset" >/dev/null
  case $preset in
    asan) cmake --build --preset asan -j "$jobs" ;;
    tsan) cmake --build --preset tsan -j "$jobs" --target "${tsan_targets[@]}" ;;
    *) echo "sanitize.sh: unknown preset $preset (asan or tsan)" >&2; exit 2 ;;
  esac
  built=$SECONDS
  ctest --preset "$preset" -j "$jobs"
  echo "sanitize.sh: $preset passed with no report (build $((built - start)) s, tests $((SECONDS - built)) s)"
done
