// SPDX-License-Identifier: MIT
#include "run/console.h"

#include <cstdio>
#include <utility>

#include "core/operator_texts.h"

namespace run {
namespace {

// Words a run's progress and sends it through two line writers, with one lock taken for each
// status, event or verdict written. The terminal path hinges on line_, the status last drawn: an
// event wipes and redraws it, a new status is compared with it, and the verdict erases it. Off a
// terminal line_ stays empty, and minutes_said_ paces the output instead.
std::string Clock(std::chrono::seconds span) {
    const long long total = span.count() < 0 ? 0 : span.count();
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
    return text;
}

}  // namespace

std::string StatusText(const Status& status) {
    return Clock(status.elapsed) + " elapsed, " + Clock(status.remaining) + " left, " +
           std::to_string(status.polls) + " polls (" + std::to_string(status.failed_polls) +
           " failed), channels: " + std::to_string(status.channels[0]) + " ok, " +
           std::to_string(status.channels[1]) + " warning, " + std::to_string(status.channels[2]) +
           " fail";
}

Console::Console(std::string program, bool quiet, core::LineWriter& out, core::LineWriter& err)
    : program_(std::move(program)),
      quiet_(quiet),
      out_(out),
      err_(err),
      out_terminal_(out.Terminal().has_value()),
      same_terminal_(out_terminal_ && (&out == &err || out.Terminal() == err.Terminal())) {}

void Console::Event(const std::string& said) {
    if (quiet_) return;
    const std::lock_guard lock(mutex_);
    const std::string line = core::texts::StandardErrorLine(program_, said);
    // With no status drawn, both helpers give an empty string and the line goes out plain.
    err_.Write(same_terminal_ ? Wiped() + line + Drawn() : line);
}

void Console::Show(const Status& status) {
    if (quiet_) return;
    const std::lock_guard lock(mutex_);
    if (out_terminal_) {
        std::string next = StatusText(status);
        if (next == line_) return;
        // Spaces over what a longer line left, rather than an escape a console may not know.
        std::string drawn = '\r' + next;
        // Needs the old line_, so it comes before the move: 68 characters over 70 get two trailing
        // spaces.
        if (next.size() < line_.size()) drawn.append(line_.size() - next.size(), ' ');
        line_ = std::move(next);
        out_.Write(std::move(drawn));
        return;
    }
    const std::int64_t minutes = status.elapsed.count() / 60;
    // Starting from 0, nothing is said in the first minute; a jump from 1 to 4 gives one line, not
    // three.
    if (minutes <= minutes_said_) return;
    minutes_said_ = minutes;
    out_.Write(core::texts::StandardErrorLine(program_, StatusText(status)));
}

void Console::Verdict(const std::string& said) {
    const std::lock_guard lock(mutex_);
    // Built before line_ is cleared, since its length sets the wipe. Clearing then keeps a later
    // event from redrawing the old status.
    const std::string wiped = Wiped();  // nothing drawn but on a terminal
    line_.clear();
    out_.Write(wiped + core::texts::StandardErrorLine(program_, said));
}

std::string Console::Wiped() const {
    if (line_.empty()) return "";
    // The second return puts the cursor back at the first column for whatever follows.
    return '\r' + std::string(line_.size(), ' ') + '\r';
}

std::string Console::Drawn() const { return line_.empty() ? "" : '\r' + line_; }

}  // namespace run
