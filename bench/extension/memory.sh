#!/bin/sh
# Measures the widget extension's peak resident memory answering timeline requests and checks
# it against the 30 MB the platform allows a widget extension. Usage: memory.sh [BUILD_DIR]
set -eu
build="${1:-$(dirname "$0")/../../build}"
bench="$build/bin/extension_memory_bench"
[ -x "$bench" ] || { echo "memory.sh: build extension_memory_bench first ($bench)" >&2; exit 2; }
json=$(mktemp)
trap 'rm -f "$json"' EXIT
# The extension's log lines share standard output; the figures go to a file of their own.
"$bench" --benchmark_out="$json" --benchmark_out_format=json >/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
worst = 0.0
for r in runs:
    mib = r.get("peak_rss_MiB", 0.0)
    worst = max(worst, mib)
    print(f"{r['name']:<45} {r.get('label', ''):<18} peak RSS {mib:6.1f} MiB")
limit = 30 * 1000 * 1000 / (1024 * 1024)  # 30 MB
print(f"worst {worst:.1f} MiB against the widget extension limit of 30 MB ({limit:.1f} MiB)")
sys.exit(0 if 0 < worst < limit else 1)
PY
