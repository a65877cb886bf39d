// SPDX-License-Identifier: MIT
// What the two Windows window programs of make bench-windows report, one "key value..." line
// each on standard output. The program started with "--hold S" holds; without it, it reports
// its first frame and closes.
//   frame_utc_ns N        the wall clock when the first frame is complete: the first timer
//                         message after the window shows, which comes only once every paint
//                         is done
//   frame_since_start_ms  the same since the process was created, as the system counts it
//   main_since_start_ms   from the process's creation to the program's own code (wWinMain):
//                         Wine's start and the loading of the program's DLLs
//   frame_cpu_ms          the process's CPU time (user + system) at its first frame: what
//                         start-up costs, less the machine's other load
// With --hold S, the panel ticks all 12 channels and starts (the bare window idles), then:
//   held                  after S seconds; the runner reads the process's memory now
//   memory_kib W P        working set and private bytes as the system tells them
//   late_polling ...      a 10 ms heartbeat timer on the window's thread over 30 s: how late
//                         each tick fired, in ms: median p99 max
//   late_setups ...       the same over 20 Setups in a row, 700 ms apart, polling stopped
#pragma once

#include <windows.h>

namespace bench {

// Reads "--hold S" from the command line and arms the probe on the calling thread, which runs
// the window's message loop; the window is this thread's first top-level one, made before or
// after. The panel's controls are pressed by their IDs; the bare window has none.
void StartProbe(bool panel);

}  // namespace bench
