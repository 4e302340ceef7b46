"""Writes widgets/extension/icu_data_order.txt: the items of ICU's data the product reads.

Executables that link ICU statically carry ICU's data package (31 MB) in their image, and the
kernel maps it in 64 KB runs around each page read: the few dozen items a widget reads, spread
over the package, kept some 2 MB of it resident. The build lays the package out with the items
this list names first (platform/foundation/icu_data). This records, with icu_data_touch.so
preloaded, which items the extension reads answering timelines and drawing every widget in
every family, in es, en, pt and fr, light and dark, on the small and the large phone, and which
ones simdevice reads for a timeline; the extension's items come first, in the order that keeps
fewest 64 KB runs resident, then simdevice's others.
Run it after an ICU upgrade or a change in what the widgets format, from the repository root:
python3 bench/extension/icu_data_order.py [BUILD_DIR]
A stale list costs memory, never correctness: every item stays in the package, found by name.
"""

import bisect
import glob
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from run import (BIN, BUILD, EXTENSION, KINDS, NOW, ROOT, SIMDEVICE, Extension,  # noqa: E402
                 make_device)

OUT = os.path.join(ROOT, "widgets", "extension", "icu_data_order.txt")
RECORDER = os.path.join(BIN, "icu_data_touch.so")
LOCALES = ("es_ES", "en_US", "pt_BR", "fr_FR")
APPEARANCES = ("light", "dark")
DEVICES = ("iphone-se-3", "iphone-13-pro-max")
RUN = 64 * 1024  # the kernel maps file pages in runs of this size around each page read


def recorder_env(touched):
    """What the recorder preloaded into a process needs to know."""
    return dict(LD_PRELOAD=RECORDER, ICU_DATA_TOUCH_SYMBOL="icudt%s_dat" % icu_major(),
                ICU_DATA_TOUCH_DIR=touched)


def recorded_env(root, touched):
    return dict(os.environ, SIMDEVICE_CONTAINER=root, SIMDEVICE_NOW=NOW, TZ="Europe/Madrid",
                **recorder_env(touched))


def icu_major():
    cache = open(os.path.join(BUILD, "CMakeCache.txt")).read()
    for line in cache.splitlines():
        if line.startswith("CALMORA_ICU_MAJOR:"):
            return line.split("=", 1)[1]
    sys.exit("icu_data_order.py: no ICU version in the build's cache")


def extension_session(root, touched, locale, appearance, device):
    """One extension process: every timeline, and every widget drawn in every family."""
    extension = Extension(root, SIMDEVICE_LOCALE=locale, SIMDEVICE_APPEARANCE=appearance,
                          SIMDEVICE_DEVICE=device, **recorder_env(touched))
    png = os.path.join(root, "widget.png")
    families = {w["kind"]: w["families"] for w in extension.send({"op": "list"})["widgets"]}
    for kind in KINDS:
        extension.send({"op": "timeline", "kind": kind})
        for family in families[kind]:
            for entry in ("placeholder", "snapshot", 0):
                extension.send({"op": "render", "kind": kind, "family": family, "entry": entry,
                                "scale": 3, "png": png})
    extension.finish()


def items_of_package():
    """(offsets, items) of the package the build linked, from the layout tool."""
    packages = glob.glob(os.path.join(BUILD, "platform/foundation/icu_data/laid_out/*.dat"))
    if len(packages) != 1:
        sys.exit("icu_data_order.py: build the extension first (no laid-out ICU data)")
    listing = subprocess.run([os.path.join(BIN, "icu_data_layout"), "--list", packages[0]],
                             capture_output=True, text=True, check=True).stdout
    items = sorted((int(o), int(s), n) for o, s, n in (l.split(" ", 2)
                                                          for l in listing.splitlines()))
    return [i[0] for i in items], items


def read_items(touched):
    """The items each executable reads, in the order that keeps fewest 64 KB runs of the
    package resident for it, and the number of runs."""
    starts, items = items_of_package()
    first = starts[0]  # header, table and names come before the items
    read = {}  # executable -> item index -> offsets read in the item; None: before the items
    for path in glob.glob(os.path.join(touched, "*.touched")):
        with open(path) as f:
            exe = read.setdefault(os.path.basename(f.readline().strip()), {})
            for line in f:
                offset = int(line)
                i = bisect.bisect_right(starts, offset) - 1
                if i < 0:
                    exe.setdefault(None, set()).add(offset)
                elif offset < starts[i] + items[i][1]:
                    exe.setdefault(i, set()).add(offset - starts[i])
    return {exe: fewest_runs(offsets, items, first) for exe, offsets in read.items()}


def fewest_runs(read, items, first):
    """Orders the items read so that what is read falls in as few 64 KB runs as can be found.
    The package starts on a 64 KB boundary (platform/foundation/icu_data/icu_data.ld), and the
    kernel maps its pages in runs of 64 KB around each page read: dense items side by side
    share runs, and a large item read in a few places (the time zones, the key pool) is best
    where its unread stretches fill runs of their own. Starts densest first, then keeps every
    swap of two items that needs fewer runs, until none does."""
    head = {o // RUN for o in read.get(None, ())}

    def runs(order):
        used, at = set(head), first
        for i in order:
            used |= {(at + o) // RUN for o in read[i]}
            at += items[i][1]
        return len(used)

    def share(i):
        return len({o // 4096 for o in read[i]}) / -(-items[i][1] // 4096)

    order = sorted((i for i in read if i is not None), key=lambda i: (-share(i), items[i][2]))
    best, better = runs(order), True
    while better:
        better = False
        for a in range(len(order)):
            for b in range(a + 1, len(order)):
                order[a], order[b] = order[b], order[a]
                n = runs(order)
                if n < best:
                    best, better = n, True
                else:
                    order[a], order[b] = order[b], order[a]
    return [items[i][2] for i in order], best


def main():
    for program in (EXTENSION, SIMDEVICE, RECORDER):
        if not os.path.exists(program):
            sys.exit(f"icu_data_order.py: build {program} first")
    with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as touched:
        make_device(root)
        for locale in LOCALES:
            for appearance in APPEARANCES:
                for device in DEVICES:
                    extension_session(root, touched, locale, appearance, device)
            for kind in KINDS:
                subprocess.run([SIMDEVICE, "--container", root, "--now", NOW,
                                "--tz", "Europe/Madrid", "--locale", locale, "--no-settle",
                                "widget", "timeline", kind],
                               env=recorded_env(root, touched), check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        read = read_items(touched)
    extension, runs = read.get(os.path.basename(EXTENSION), ([], 0))
    simdevice = [n for n in read.get(os.path.basename(SIMDEVICE), ([], 0))[0]
                 if n not in extension]
    with open(OUT, "w") as f:
        f.write("# Written by bench/extension/icu_data_order.py: the items of ICU's data the widget\n"
                "# extension reads, then the others simdevice reads, placed first in the package.\n")
        f.write("\n".join(extension + simdevice) + "\n")
    print(f"icu_data_order.py: {len(extension)} items of the extension (in {runs} runs of 64 KB "
          f"with the package's table), {len(simdevice)} more of simdevice, written to "
          f"{os.path.relpath(OUT, ROOT)}")


if __name__ == "__main__":
    main()
