#!/bin/sh
# The memory of the widget extension answering timeline requests and drawing widgets: its own
# dirty memory against the 30 MB the platform allows a widget extension (the figure the
# platform ends it over), its peak resident memory beside it. Usage: memory.sh [BUILD_DIR]
set -eu
build="${1:-$(dirname "$0")/../../build}"
json=$(mktemp)
trap 'rm -f "$json"' EXIT
for name in extension_memory_bench extension_render_bench; do
  bench="$build/bin/$name"
  [ -x "$bench" ] || { echo "memory.sh: build $name first ($bench)" >&2; exit 2; }
  # The extension's log lines share standard output; the figures go to a file of their own.
  "$bench" --benchmark_out="$json" --benchmark_out_format=json >/dev/null
  python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
worst, limit = 0.0, 0.0
for r in runs:
    limit = r.get("limit_MiB", limit)
    dirty = r.get("peak_dirty_MiB", 0.0)
    worst = max(worst, dirty)
    per = r.get("per_picture_ms")
    time = f"{per:7.1f} ms/picture" if per else f"{r['real_time']:7.1f} ms/process"
    print(f"{r['name']:<42} {r.get('label', ''):<24} {time}  own dirty {dirty:5.1f} MiB"
          f"  peak RSS {r.get('peak_rss_MiB', 0.0):5.1f} MiB")
print(f"worst own dirty {worst:.1f} MiB against the limit the device ends an extension over "
      f"({limit:.1f} MiB)")
sys.exit(0 if 0 < worst < limit else 1)
PY
done
