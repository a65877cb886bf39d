// SPDX-License-Identifier: MIT
// The program's set-up, the same for every window: the readings log the command line names,
// refused when it is serial port 2 itself, and the serial library that reaches port 2. Plain C++;
// each program entry only says how its toolkit writes to standard error and shows a box.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/limits_file.h"
#include "core/panel.h"
#include "core/publisher.h"
#include "core/readings_log.h"
#include "device/serial_port.h"
#include "launch/options.h"

namespace launch {

// The exit status of a program whose set-up was refused: a readings log that could not be opened,
// a limits file that could not be read or has a mistake.
inline constexpr int kSetUpRefused = 2;
inline constexpr int kLogRefused = kSetUpRefused;

// Why the readings log `log` (or another file the program writes, `what`) cannot be opened beside
// serial port 2 at `port`: it is that very device, and its rows would go down the line. "" when
// it may be opened.
std::string LogOnPortError(const std::string& log, const std::string& port,
                           const std::string& what = "the readings log");

// A file a program reads or writes, by its role in messages: "the readings log", "the report".
struct FileRole {
    std::string role;
    std::string path;  // empty: not named, never the same as another
};

// Why `file` cannot be used beside `others`: it is one of them, under the same name or another
// (a link, a hard link, another spelling of a name not made yet), and one would be written over
// the other. "" when it may.
std::string SameFileError(const FileRole& file, const std::vector<FileRole>& others);
// The same for each pair of `files`: the first pair that is one file, as "the report 'x.json'
// and the readings log 'x.json' are the same file", in the order given. "" when none is.
std::string SameFileError(const std::vector<FileRole>& files);

// How the operator is told, in the program's toolkit.
struct Telling {
    std::string title;  // the program's title: the boxes' caption, and each line's prefix
    std::function<void(const std::string& line)> standard_error;  // one whole line, '\n' ended
    // A modal box with a stop sign and OK.
    std::function<void(const std::string& title, const std::string& text)> error_box;
};

// What the window is made of.
struct Pieces {
    // What takes the readings besides the window's own captions and history: the readings log
    // when --log names one (opened), and whatever else the command line asks for.
    core::Panel::Consumers consumers;
    // The limits (--limits, else the user's own file when it exists) and the events file
    // (--events).
    core::Watch watch;
    // --publish: takes the readings (among the consumers), the events and the status; closed
    // (the offline status published) when the last of its holders lets go.
    std::shared_ptr<core::Publisher> publisher;
    std::unique_ptr<serial::Library> library;  // port 2 as --port names it
};

// The limits read (--limits, else the user's own file when it exists), the readings log and the
// events file opened as --log and --events ask, publishing begun as --publish asks, and a library
// in which port 2 is the --port device when one is given; each change of the port's state is told
// once on standard error, never in a box, and is a row of the events file. When the limits file
// cannot be read or has a mistake, the log or the events file cannot be opened or is another of
// these files (the limits file's too), or publishing is refused (a credentials file others may
// read), why is said on standard error and in a box, nothing has touched the port, and the result
// is empty: the program ends with kSetUpRefused.
std::optional<Pieces> SetUp(const CommandLine& line, const Telling& tell);

// The limits file the command line asks for, read: --limits, else the user's own file when it
// exists; nothing when there is neither.
std::optional<core::LimitsRead> ReadLimits(const CommandLine& line);

}  // namespace launch
