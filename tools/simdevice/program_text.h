// How simdevice, started for one command, maps its own code. Called first thing in main, on the
// main thread. (Not for the widget extension: all of its code resident would count against its
// memory, where only the runs it touches count now.)
#pragma once

namespace simdevice {

// Maps the code a command's start-up runs in one call: the code placed first by
// tools/simdevice/hot_text.ld (what `widget timeline` and the `defaults` commands run), or all
// of the executable's code in a build linked without that placement. Left to itself the kernel
// maps code 64 KB around each page first run, one page fault each, where one call over the
// same pages costs a fraction of that; the rest of the code, which these commands do not run,
// is mapped as it runs. Best effort: a kernel without MADV_POPULATE_READ (before 5.14) leaves
// the code to be mapped as it runs.
void mapProgramText();

}  // namespace simdevice
