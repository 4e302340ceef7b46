"""Writes the code placement of the widget extension and of simdevice: their hot code first.

The kernel maps a program's text in 64 KB runs around each page touched, so code a request
runs, spread among code it never runs, keeps most of the text resident, and each run mapped
costs a start-up some 20-35 us. This records which functions a process runs (callgrind) and
writes a linker script fragment that places them first, in their own output section:
- widgets/extension/hot_text.ld, for the extension and its drawing module: what a timeline of
  every widget runs, then what drawing every widget runs besides;
- tools/simdevice/hot_text.ld, for simdevice: what `widget timeline` of every widget runs,
  then what the `defaults` commands run besides, between two symbols that simdevice maps in
  one call at start-up (program_text.cc).
A timeline touches the first runs only. Functions in sections of their own (the project's
code, templates, the C++ runtime) are placed one by one; ICU's archives are not built that way,
so their objects that hold a function run are placed whole. Run it after a change that moves
much code, from the repository root: python3 bench/extension/hot_text.py [BUILD_DIR]
A stale list costs memory and start-up time, never correctness: names it does not find are
ignored.
"""

import os
import re
import subprocess
import sys
import tempfile

# The benchmark table's device, widgets and build folder (the same BUILD_DIR argument).
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from run import BIN, BUILD, KINDS, NOW, ROOT, Extension, make_device  # noqa: E402

EXTENSION_OUT = os.path.join(ROOT, "widgets", "extension", "hot_text.ld")
EXTENSION_PLACED = ("PebblenookExtension", "libwidgetkit_drawing.so")
SIMDEVICE_OUT = os.path.join(ROOT, "tools", "simdevice", "hot_text.ld")
SIMDEVICE_PLACED = ("simdevice",)
SUITE = "group.com.calmora.calmorapp.widgets"
CALLGRIND = ["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
             "--compress-pos=no"]


def profile_extension(root, locale, out, drawing):
    """Runs the extension under callgrind: every widget's timeline, and drawing when asked."""
    extension = Extension(root, CALLGRIND + ["--callgrind-out-file=" + out],
                          SIMDEVICE_LOCALE=locale)
    png = os.path.join(root, "widget.png")
    requests = [{"op": "timeline", "kind": kind} for kind in KINDS]
    if drawing:
        requests = [request for kind in KINDS for family in ("systemSmall", "systemMedium")
                    for request in ({"op": "timeline", "kind": kind},
                                    {"op": "render", "kind": kind, "entry": 0, "scale": 3,
                                     "png": png, "family": family})]
    for request in requests:
        extension.send(request)
    extension.finish()


def profile_simdevice(root, commands, out):
    """Runs simdevice under callgrind for each command (the extension it starts runs as it is);
    one callgrind file per command, `out` followed by its number."""
    for i, command in enumerate(commands):
        argv = CALLGRIND + [f"--callgrind-out-file={out}{i}", os.path.join(BIN, "simdevice"),
                            "--container", root, "--now", NOW, "--tz", "Europe/Madrid",
                            "--no-settle"] + command
        if subprocess.run(argv, capture_output=True).returncode != 0:
            sys.exit(f"hot_text.py: simdevice {' '.join(command)} failed under callgrind")
    return [f"{out}{i}" for i in range(len(commands))]


def functions_run(path, placed):
    """Names of the functions run in the placed binaries, from a callgrind file. Valgrind names
    no object for code outside a binary's .text section, which is where the code placed by an
    earlier list is: those count too (a name of another library matches no section here)."""
    names, obj = set(), None
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("ob="):
                obj = os.path.basename(line[3:].strip())
            elif line.startswith("fn=") and (obj in placed or obj == "???"):
                name = line[3:].strip().split("'")[0]
                if re.fullmatch(r"[A-Za-z_.$][A-Za-z0-9_.$]*", name):
                    names.add(name)
    return names


def icu_objects(names):
    """ICU archive members that define a function run, as linker input patterns."""
    cache = open(os.path.join(BUILD, "CMakeCache.txt")).read()
    patterns = []
    for var in ("CALMORA_ICU_UC_A", "CALMORA_ICU_I18N_A"):
        m = re.search(rf"^{var}:FILEPATH=(.+)$", cache, re.M)
        if not m or not os.path.exists(m.group(1)):
            continue
        archive = m.group(1)
        listing = subprocess.run(["nm", "--defined-only", archive], capture_output=True,
                                 text=True).stdout
        member, hot = None, []
        for line in listing.splitlines():
            if line.endswith(":"):
                member = line[:-1]
            elif line.split()[-1:] and line.split()[-1] in names and member not in hot:
                hot.append(member)
        patterns += [f"*{os.path.basename(archive)}:{m}(.text)" for m in sorted(hot)]
    return patterns


def with_variants(names):
    """The names with the other variant of each constructor and destructor: GCC emits the
    complete-object one (C1, D1) as an alias in the section named after the base-object one (C2,
    D2), and callgrind may name either."""
    swap = {"C1E": "C2E", "C2E": "C1E", "D1E": "D2E", "D2E": "D1E"}
    out = set(names)
    for name in names:
        for tag, other in swap.items():
            if tag in name:
                out.add(name.replace(tag, other))
    return out


def placement(groups):
    """Linker input lines placing each group of function names in turn: its functions, then the
    ICU objects that hold one of them and are not placed yet."""
    lines, placed, objects = [], set(), set()
    for names in groups:
        names = with_variants(names) - placed
        placed |= names
        lines += [f"    *(.text.{n})" for n in sorted(names)]
        for pattern in icu_objects(names):
            if pattern not in objects:
                objects.add(pattern)
                lines.append(f"    {pattern}")
    return lines


def write_script(path, comment, section, lines, bounds=None):
    first, last = [], []
    if bounds:
        first, last = [f"    PROVIDE_HIDDEN({bounds[0]} = .);"], [f"    PROVIDE_HIDDEN({bounds[1]} = .);"]
    with open(path, "w") as f:
        f.write(f"/* Written by bench/extension/hot_text.py: {comment} */\nSECTIONS\n{{\n"
                f"  {section} :\n  {{\n")
        f.write("\n".join(first + lines + last) + "\n  }\n}\nINSERT BEFORE .text;\n")


def main():
    with tempfile.TemporaryDirectory() as root:
        make_device(root)
        timeline, drawing = set(), set()
        out = os.path.join(root, "callgrind.timeline")
        profile_extension(root, "es_ES", out, drawing=False)
        timeline |= functions_run(out, EXTENSION_PLACED)
        for locale in ("es_ES", "en_US"):
            out = os.path.join(root, "callgrind." + locale)
            profile_extension(root, locale, out, drawing=True)
            drawing |= functions_run(out, EXTENSION_PLACED)
        write_script(EXTENSION_OUT, "the code the widget extension and its drawing\n   "
                     "module run for a timeline of every widget, then for drawing every widget, "
                     "placed together.", ".text.hot_widgets", placement([timeline, drawing]))
        print(f"hot_text.py: {len(timeline | drawing)} functions of the extension "
              f"({len(timeline)} of a timeline), written to {os.path.relpath(EXTENSION_OUT, ROOT)}")

        commands = [["widget", "timeline", kind] for kind in KINDS]
        device = set()
        for path in profile_simdevice(root, commands, os.path.join(root, "callgrind.timeline.")):
            device |= functions_run(path, SIMDEVICE_PLACED)
        others = set()
        commands = [["defaults", "read", SUITE, "sharedUid"],
                    ["defaults", "write", SUITE, "hotText", "-string", "x"]]
        for path in profile_simdevice(root, commands, os.path.join(root, "callgrind.defaults.")):
            others |= functions_run(path, SIMDEVICE_PLACED)
        write_script(SIMDEVICE_OUT, "the code simdevice runs for `widget timeline`\n   of "
                     "every widget, then for the `defaults` commands, placed together.",
                     ".text.hot_simdevice", placement([device, others]),
                     ("calmora_hot_text_start", "calmora_hot_text_end"))
        print(f"hot_text.py: {len(device | others)} functions of simdevice, written to "
              f"{os.path.relpath(SIMDEVICE_OUT, ROOT)}")


if __name__ == "__main__":
    main()
