"""Writes widgets/extension/hot_text.ld: the code the widget extension runs, placed together.

The kernel maps a program's text in 64 KB runs around each page touched, so code a request
runs, spread among code it never runs, keeps most of the text resident. This records which
functions the extension and its drawing module run while answering a timeline and drawing
every widget (callgrind), and writes a linker script fragment that places them first, in
their own output section. Functions in sections of their own (the project's code, templates,
the C++ runtime) are placed one by one; ICU's archives are not built that way, so their
objects that hold a function run are placed whole. Run it after a change that moves much
code, from the repository root: python3 bench/extension/hot_text.py [BUILD_DIR]
A stale list costs memory, never correctness: names it does not find are ignored.
"""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile

# The benchmark table's device, widgets and build folder (the same BUILD_DIR argument).
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from run import BIN, BUILD, KINDS, NOW, ROOT, make_device  # noqa: E402

OUT = os.path.join(ROOT, "widgets", "extension", "hot_text.ld")
PLACED = ("PebblenookExtension", "libwidgetkit_drawing.so")


def profile(root, locale, out):
    """Runs the extension under callgrind: every widget's timeline and drawing."""
    ours, theirs = socket.socketpair()
    env = dict(os.environ, SIMDEVICE_CONTAINER=root, SIMDEVICE_NOW=NOW,
               TZ="Europe/Madrid", SIMDEVICE_LOCALE=locale,
               WIDGETKIT_CHANNEL_FD=str(theirs.fileno()))
    argv = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--demangle=no",
            "--compress-strings=no", "--compress-pos=no", os.path.join(BIN, "PebblenookExtension")]
    child = subprocess.Popen(argv, pass_fds=[theirs.fileno()], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    channel = ours.makefile("rw")
    png = os.path.join(root, "widget.png")
    for kind in KINDS:
        for family in ("systemSmall", "systemMedium"):
            for request in ({"op": "timeline", "kind": kind},
                            {"op": "render", "kind": kind, "entry": 0, "scale": 3, "png": png,
                             "family": family}):
                channel.write(json.dumps(request) + "\n")
                channel.flush()
                channel.readline()
    channel.close()
    ours.close()
    if child.wait() != 0:
        sys.exit("hot_text.py: the extension did not end cleanly under callgrind")


def functions_run(path):
    """Names of the functions run in the placed binaries, from a callgrind file."""
    names, obj = set(), None
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("ob="):
                obj = os.path.basename(line[3:].strip())
            elif line.startswith("fn=") and obj in PLACED:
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


def main():
    with tempfile.TemporaryDirectory() as root:
        make_device(root)
        names = set()
        for locale in ("es_ES", "en_US"):
            out = os.path.join(root, "callgrind." + locale)
            profile(root, locale, out)
            names |= functions_run(out)
    lines = [f"    *(.text.{n})" for n in sorted(names)] + \
            [f"    {p}" for p in icu_objects(names)]
    with open(OUT, "w") as f:
        f.write("/* Written by bench/extension/hot_text.py: the code the widget extension and its "
                "drawing\n   module run for a timeline and a drawing of every widget, placed "
                "together. */\nSECTIONS\n{\n  .text.hot_widgets :\n  {\n")
        f.write("\n".join(lines) + "\n  }\n}\nINSERT BEFORE .text;\n")
    print(f"hot_text.py: {len(names)} functions, written to {os.path.relpath(OUT, ROOT)}")


if __name__ == "__main__":
    main()
