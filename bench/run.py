"""One table of every performance figure, each against its floor measured in the same run.

Run through bench/run.sh. Whole processes are timed here with the standard library (medians
of runs taken in turn, figure and floor alternating, so that a drift of the machine's speed
touches both); memory is read from /proc as the device reads it; instructions come from
callgrind; the store, bridge and render figures come from their Google Benchmark programs.
The widgets are the ones the installed extension declares (`simdevice widget list`). Exit
status: 0 when every figure was measured, 2 when one could not be (a missing program, a failed
run); goals missed do not change it.
"""

import json
import os
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
BIN = os.path.join(BUILD, "bin")
SIMDEVICE = os.path.join(BIN, "simdevice")
EXTENSION = os.path.join(BIN, "PebblenookExtension")
SUITE = "group.com.calmora.calmorapp.widgets"
NOW = "2025-03-05T21:30:00+01:00"
MB = 1000 * 1000 / 1024  # KiB in a megabyte

rows = []
unmeasured = []


class CannotMeasure(Exception):
    pass


def row(area, figure, value, floor, unit, goal, ratio_goal=False):
    ratio = value / floor if floor else float("nan")
    if goal is None:
        rows.append((area, figure, value, floor, unit, ratio, "none set", "-"))
        return
    met = ratio <= goal if ratio_goal else value <= goal
    goal_text = f"<= {goal:g}x" if ratio_goal else f"<= {goal:g} {unit}"
    rows.append((area, figure, value, floor, unit, ratio, goal_text, "yes" if met else "NO"))


def run(argv, **kw):
    result = subprocess.run(argv, capture_output=True, text=True, **kw)
    if result.returncode != 0:
        raise CannotMeasure(f"{' '.join(argv[:3])}... exited {result.returncode}: "
                            f"{result.stderr.strip()[:200]}")
    return result.stdout


def make_device(root):
    """A device container whose store holds a record for every widget."""
    writes = [
        ["sharedUid", "-string", "user-1"],
        ["streakData", "-data-string", '{"count":12,"timestamp":1741168800}'],
        ["affirmationData", "-data-string", '{"text":"Hoy es un buen día","color":"gold"}'],
        ["moodsDataKey", "-data-string", '{"2025-03-05":"well","2025-03-04":"bad"}'],
    ]
    for w in writes:
        run([SIMDEVICE, "--container", root, "defaults", "write", SUITE] + w)
    store = os.path.join(root, "AppGroup/Library/Preferences", SUITE + ".sqlite")
    if not os.path.exists(store):
        raise CannotMeasure(f"no store at {store}")
    return store


def installed_widgets(root):
    """(kind, family) of every widget the installed extension declares, in its order, each in
    its first family."""
    listing = os.path.join(root, "widgets.json")
    run([SIMDEVICE, "--container", root, "widget", "list", "--out", listing])
    with open(listing) as f:
        widgets = [(w["kind"], w["families"][0]) for w in json.load(f)["widgets"]]
    if not widgets:
        raise CannotMeasure("the extension declares no widget")
    return widgets


def timed(argv):
    """Wall seconds of one whole process."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, _ = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise CannotMeasure(f"{argv[0]} failed")
    return elapsed


def peak_resident_kib(pid):
    """The process's own peak resident set (VmHWM), read while it lives. (A child's ru_maxrss
    would count the resident set of this Python process, which it starts as a copy of.)"""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise CannotMeasure(f"no VmHWM for process {pid}")


def own_dirty_kib(pid):
    """The process's own dirty memory as the device counts it against the platform's limit:
    its anonymous pages and what of them is swapped out."""
    with open(f"/proc/{pid}/status") as f:
        return sum(int(line.split()[1]) for line in f
                   if line.startswith("RssAnon:") or line.startswith("VmSwap:"))


def bare_read_memory_kib(store):
    """(own dirty, peak resident) of a bare sqlite3 process that has read one key of the
    store."""
    child = subprocess.Popen(["sqlite3", store], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    child.stdin.write("select length(value) from defaults where key = 'streakData';\n")
    child.stdin.flush()
    if not child.stdout.readline():
        raise CannotMeasure("sqlite3 read nothing")
    memory = own_dirty_kib(child.pid), peak_resident_kib(child.pid)
    child.stdin.close()
    child.wait()
    return memory


def cold_start(root, store, runs=21):
    timeline = [SIMDEVICE, "--container", root, "--now", NOW, "--tz", "Europe/Madrid",
                "--no-settle", "widget", "timeline", "StreakWidget"]
    bare = ["sqlite3", store, "select value from defaults where key = 'streakData'"]
    if not shutil.which("sqlite3"):
        raise CannotMeasure("sqlite3 (the bare process) is not installed")
    a, b = [], []
    timed(timeline), timed(bare)  # warm the page cache
    for _ in range(runs):
        a.append(timed(timeline))
        b.append(timed(bare))
    row("cold start", "widget timeline StreakWidget (device + extension)",
        statistics.median(a) * 1000, statistics.median(b) * 1000, "ms", 2, ratio_goal=True)
    bare = [bare_read_memory_kib(store) for _ in range(3)]
    return tuple(statistics.median(m[i] for m in bare) for i in range(2))


class Extension:
    """The widget extension started as the device starts it, the channel on a socket."""

    def __init__(self, root, prefix=(), sample_memory=False, **env):
        """`prefix` runs the extension under a tool (callgrind); with `sample_memory`, its own
        dirty memory is sampled while it works (peak_dirty_kib); `env` adds or overrides its
        environment (the device's locale is es_ES unless given)."""
        ours, theirs = socket.socketpair()
        env = {**os.environ, "SIMDEVICE_CONTAINER": root, "SIMDEVICE_NOW": NOW,
               "TZ": "Europe/Madrid", "SIMDEVICE_LOCALE": "es_ES", **env,
               "WIDGETKIT_CHANNEL_FD": str(theirs.fileno())}
        self.process = subprocess.Popen(list(prefix) + [EXTENSION], pass_fds=[theirs.fileno()],
                                        env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        theirs.close()
        self.socket = ours
        self.channel = ours.makefile("rw")
        self.sample_memory = sample_memory
        self.peak_dirty_kib = 0

    def sample(self):
        self.peak_dirty_kib = max(self.peak_dirty_kib, own_dirty_kib(self.process.pid))

    def send(self, request):
        """The reply to `request`, whatever it says. Own dirty memory is sampled every 2 ms
        until the reply comes, and once after, as the device samples it."""
        self.channel.write(json.dumps(request) + "\n")
        self.channel.flush()
        while self.sample_memory and not select.select([self.socket], [], [], 0.002)[0]:
            self.sample()
        reply = json.loads(self.channel.readline() or "{}")
        if self.sample_memory:
            self.sample()
        return reply

    def ask(self, request):
        """The reply to `request`, which must succeed."""
        reply = self.send(request)
        if not reply.get("ok"):
            raise CannotMeasure(f"{request['op']} {request.get('kind', '')}: {reply}")
        return reply

    def finish(self):
        """Closes the channel; the peak resident set in KiB of the process."""
        peak = peak_resident_kib(self.process.pid)
        self.channel.close()
        self.socket.close()
        _, status, _ = os.wait4(self.process.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            raise CannotMeasure("the extension did not end cleanly")
        return peak


def memory(root, widgets, floor_kib, runs=5):
    """Own dirty memory (the figure the platform ends an extension over) and peak resident of
    one extension drawing every widget at 3x, medians of `runs` processes."""
    png = os.path.join(root, "widget.png")
    dirty, peak = [], []
    for _ in range(runs):
        ext = Extension(root, sample_memory=True)
        for kind, family in widgets:
            ext.ask({"op": "render", "kind": kind, "family": family, "entry": 0, "scale": 3,
                     "png": png})
        dirty.append(ext.peak_dirty_kib)
        peak.append(ext.finish())
    floor_dirty, floor_peak = floor_kib
    name = f"drawing all {len(widgets)}" if len(widgets) > 1 else f"drawing {widgets[0][0]}"
    row("memory", f"{name}: own dirty", statistics.median(dirty) / MB, floor_dirty / MB, "MB", 10)
    row("memory", f"{name}: peak resident", statistics.median(peak) / MB, floor_peak / MB, "MB",
        None)


def handled_instructions(root, requests):
    """Instructions spent answering `requests` in ExtensionHost::handle, from callgrind."""
    out = os.path.join(root, "callgrind.out")
    ext = Extension(root, ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                           "--toggle-collect=*ExtensionHost::handle*"])
    for request in requests:
        ext.ask(request)
    ext.finish()
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise CannotMeasure("callgrind wrote no totals")


def warm_timelines(root, widgets):
    if not shutil.which("valgrind"):
        raise CannotMeasure("valgrind is not installed")
    timelines = [{"op": "timeline", "kind": kind} for kind, _ in widgets]
    lists = [{"op": "list"}] * len(widgets)
    # The first timeline of a day may start the affirmation's fetch and store its time: a first
    # process takes that day's first round, so that both measured processes see the same store.
    primer = Extension(root)
    for request in timelines:
        primer.ask(request)
    primer.finish()
    # The second round of four is the warm one: the difference of two rounds and one.
    warm = handled_instructions(root, timelines * 2) - handled_instructions(root, timelines)
    floor = handled_instructions(root, lists * 2) - handled_instructions(root, lists)
    row("warm work", f"{len(widgets)} timelines in a warm extension", warm / 1e6, floor / 1e6,
        "M instructions", 1)


def google_benchmark(program, names):
    path = os.path.join(BIN, program)
    if not os.access(path, os.X_OK):
        raise CannotMeasure(f"build {program} first")
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        # Repetitions of figure and floor interleaved, so that a drift of the machine's speed
        # touches both.
        run([path, "--benchmark_filter=^(" + "|".join(names) + ")(/|$)",
             "--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
             "--benchmark_report_aggregates_only=true",
             "--benchmark_out=" + out.name, "--benchmark_out_format=json"])
        results = json.load(open(out.name))["benchmarks"]
    medians = {}
    for r in results:
        if r.get("aggregate_name") == "median":
            medians[r["run_name"].split("/")[0]] = r["real_time"] * {
                "ns": 1e-6, "us": 1e-3, "ms": 1.0}[r["time_unit"]]
    missing = [n for n in names if n not in medians]
    if missing:
        raise CannotMeasure(f"{program} did not run {', '.join(missing)}")
    return medians


def store_bridge_render():
    s = google_benchmark("store_bench", ["BM_OpenSuiteAndReadOneKey", "BM_BareSqlitePreparedRead",
                                         "BM_SetValueAndSynchronize", "BM_BareSqliteDurableCommit"])
    row("store", "open the suite and read one key", s["BM_OpenSuiteAndReadOneKey"],
        s["BM_BareSqlitePreparedRead"], "ms", None)
    row("store", "set one value and synchronize", s["BM_SetValueAndSynchronize"],
        s["BM_BareSqliteDurableCommit"], "ms", None)
    b = google_benchmark("app_bench", ["BM_BridgeSaveUid", "BM_BareStoreWriteAndSynchronize"])
    row("bridge", "saveUid from the script side", b["BM_BridgeSaveUid"],
        b["BM_BareStoreWriteAndSynchronize"], "ms", 1.2, ratio_goal=True)
    # Painting and layout at most 15% over encoding the widget's own final pixels alone.
    r = google_benchmark("swiftui_bench", ["BM_RenderMediumWidgetPng3x",
                                           "BM_EncodeMediumWidgetPixels3x"])
    row("render", "medium widget at 3x to PNG", r["BM_RenderMediumWidgetPng3x"],
        r["BM_EncodeMediumWidgetPixels3x"], "ms", 1.15, ratio_goal=True)


def main():
    for program in (SIMDEVICE, EXTENSION):
        if not os.access(program, os.X_OK):
            print(f"run.sh: build {program} first", file=sys.stderr)
            return 2
    root = tempfile.mkdtemp(prefix="calmora-bench-")
    try:
        floor_kib = (0, 0)
        steps = [
            ("cold start", lambda: cold_start(root, store)),
            ("memory", lambda: memory(root, widgets, floor_kib)),
            ("warm work", lambda: warm_timelines(root, widgets)),
            ("store, bridge, render", store_bridge_render),
        ]
        store = make_device(root)
        widgets = installed_widgets(root)
        for name, step in steps:
            try:
                value = step()
                if name == "cold start":
                    floor_kib = value
            except (CannotMeasure, OSError, ValueError) as e:
                unmeasured.append(f"{name}: {e}")
    except CannotMeasure as e:
        unmeasured.append(f"device: {e}")
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print(f"{'area':<11} {'figure':<52} {'value':>10} {'floor':>10} {'unit':<15} "
          f"{'ratio':>7}  {'goal':<18} met")
    for area, figure, value, floor, unit, ratio, goal, met in rows:
        print(f"{area:<11} {figure:<52} {value:10.3f} {floor:10.3f} {unit:<15} "
              f"{ratio:6.2f}x  {goal:<18} {met}")
    print("floors: cold start, a bare sqlite3 process reading one key of the same store; memory, "
          "that process's own dirty and peak resident; warm work, as many 'list' requests in "
          "the same warm process; store and bridge, the bare operation beside each; render, the "
          "widget's own final pixels encoded alone by the same encoder")
    for problem in unmeasured:
        print(f"not measured: {problem}", file=sys.stderr)
    return 2 if unmeasured else 0


if __name__ == "__main__":
    sys.exit(main())
