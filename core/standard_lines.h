// SPDX-License-Identifier: MIT
// The process's standard output and error, each a LineWriter: a reader that stops reading costs
// lines, never the program's time. Both programs say everything through these (help and usage
// answers aside: they are said before anything runs, and whoever asked reads them).
#pragma once

#include <memory>
#include <string>

#include "core/line_writer.h"

namespace core {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; the first thing a program
// does. Otherwise the next file opened (the signal pipe, the port, a log) takes that number and
// receives whatever is written to that stream. Nothing to do on Windows, where a missing
// standard handle is written to as nothing.
void OpenMissingStandardStreams();

// The descriptor's bytes (on Windows through the C runtime, which ends lines as the system does),
// written from the writer's thread: on POSIX a write waits for room (poll) a short while at a
// time, so a stalled reader never holds the thread past its end.
std::unique_ptr<LineSink> DescriptorSink(int fd);

// Made at first use, flushed (a while at most) at the process's end.
LineWriter& StandardOutput();
LineWriter& StandardError();
// The program their notices name.
void NameStandardLines(const std::string& program);

}  // namespace core
