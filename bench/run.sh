#!/bin/sh
# Every performance figure in one table, each as a ratio against its floor measured in the same
# run, with its goal beside it. Usage: bench/run.sh [BUILD_DIR] (default: build). Exits non-zero
# only when a figure cannot be measured; a missed goal shows as "NO" in the table.
set -eu
here=$(dirname "$0")
exec python3 "$here/run.py" "${1:-$here/../build}"
