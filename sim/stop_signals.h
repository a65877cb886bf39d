// SPDX-License-Identifier: MIT
// The signals that end the simulator (SIGINT, SIGTERM, SIGHUP), turned into bytes on a pipe
// the serving loop polls, so it stops between events and cleans up.
#pragma once

namespace sim {

// Installs the handlers; returns the pipe's read end, or -1 (errno set).
int stop_signal_pipe();

}  // namespace sim
