// How simdevice, started for one command, maps its own code. Called first thing in main, on the
// main thread. (Not for the widget extension: all of its code resident would count against its
// memory, where only the runs it touches count now.)
#pragma once

namespace simdevice {

// Maps all of the executable's code in one call. Left to itself the kernel maps code 64 KB
// around each page first run, one page fault each, where one call over the same pages costs a
// fraction of that. Best effort: a kernel without MADV_POPULATE_READ (before 5.14) leaves the
// code to be mapped as it runs.
void mapProgramText();

}  // namespace simdevice
