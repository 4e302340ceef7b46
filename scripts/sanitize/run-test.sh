#!/usr/bin/env bash
# Runs one test of a sanitizer build (CMake runs every test and test listing through it). Every
# process the test starts, the device and the extension included, writes its sanitizer reports
# to a folder of this run; any report fails the test, printed under the test's name.
set -uo pipefail

# Listing the tests (at build time, with a short timeout) runs no test: no reports to gather.
for arg in "$@"; do
  [[ $arg == --gtest_list_tests ]] && ASAN_OPTIONS=detect_leaks=0 exec "$@"
done

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
name=$(basename "$1")
for arg in "$@"; do
  case $arg in --gtest_filter=*) name=${arg#--gtest_filter=} ;; esac
done

reports=$(mktemp -d "${TMPDIR:-/tmp}/sanitizer-reports.XXXXXX")
trap 'rm -rf "$reports"' EXIT

# Options of all three runtimes; a build reads only its own. The conservative garbage collector
# of JavaScriptCore scans the machine stack, so ASan keeps locals on the real stack
# (detect_stack_use_after_return=0).
common="log_path=$reports/report:print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="$common:detect_leaks=1:detect_stack_use_after_return=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="$common:suppressions=$here/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="$common:suppressions=$here/tsan.supp:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

# The device gives the extension 10 s to answer and 30 MB of dirty memory; an instrumented
# extension on a busy machine needs more time, and the sanitizer's own memory (shadow,
# quarantine) alone nears the limit. Tests that set a deadline or a limit of their own still do.
export SIMDEVICE_EXTENSION_DEADLINE_MS=${SIMDEVICE_EXTENSION_DEADLINE_MS:-100000}
export SIMDEVICE_EXTENSION_MEMORY_LIMIT_MB=${SIMDEVICE_EXTENSION_MEMORY_LIMIT_MB:-300}

# UBSan beside ASan ignores log_path and prints to standard error: keep a copy of it to look at.
{ "$@" 2>&1 1>&3 3>&- | tee "$reports/stderr" >&2; } 3>&1
status=${PIPESTATUS[0]}

shopt -s nullglob
found=()
for report in "$reports"/report.*; do
  # A process killed while LeakSanitizer stops its threads for the check at exit (the device
  # ends an extension over its memory limit right after its answer) leaves only the checker's
  # note that it could not read a thread: no finding, and no check to be had.
  if ! grep -q -v -E '^==[0-9]+==Unable to get registers from thread [0-9]+\.$|^$' "$report"; then
    echo "==== test $name: process ${report##*.} ended during its leak check (not a finding) ====" >&2
    continue
  fi
  found+=("$report")
  echo "==== sanitizer report in test $name (process ${report##*.}) ====" >&2
  cat "$report" >&2
done
if grep -q -E "runtime error: |ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer" \
  "$reports/stderr"; then
  echo "==== sanitizer report in test $name (on its standard error, above) ====" >&2
  found+=("$reports/stderr")
fi
if ((${#found[@]})); then
  echo "==== $name: ${#found[@]} sanitizer report(s) ====" >&2
  exit 1
fi
exit "$status"
