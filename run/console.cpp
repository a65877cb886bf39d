// SPDX-License-Identifier: MIT
#include "run/console.h"

#include <cstdio>
#include <utility>

#include "core/operator_texts.h"

#ifdef _WIN32
#include <io.h>
#define LEDPANEL_ISATTY(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define LEDPANEL_ISATTY(f) isatty(fileno(f))
#endif

namespace run {
namespace {

std::string Clock(std::chrono::seconds span) {
    const long long total = span.count() < 0 ? 0 : span.count();
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
    return text;
}

void Put(std::FILE* file, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file);  // a closed pipe fails here, and only here
    std::fflush(file);
}

}  // namespace

std::string StatusText(const Status& status) {
    return Clock(status.elapsed) + " elapsed, " + Clock(status.remaining) + " left, " +
           std::to_string(status.polls) + " polls (" + std::to_string(status.failed_polls) +
           " failed), channels: " + std::to_string(status.channels[0]) + " ok, " +
           std::to_string(status.channels[1]) + " warning, " + std::to_string(status.channels[2]) +
           " fail";
}

Console::Console(std::string program, bool quiet, std::FILE* out, std::FILE* err)
    : program_(std::move(program)),
      quiet_(quiet),
      out_(out),
      err_(err),
      out_terminal_(LEDPANEL_ISATTY(out) != 0),
      same_terminal_(out_terminal_ && LEDPANEL_ISATTY(err) != 0) {}

void Console::Event(const std::string& said) {
    if (quiet_) return;
    const std::lock_guard lock(mutex_);
    if (same_terminal_) Wipe();
    Put(err_, core::texts::StandardErrorLine(program_, said));
    if (same_terminal_) Draw();
}

void Console::Show(const Status& status) {
    if (quiet_) return;
    const std::lock_guard lock(mutex_);
    if (out_terminal_) {
        std::string next = StatusText(status);
        if (next == line_) return;
        // Spaces over what a longer line left, rather than an escape a console may not know.
        std::string drawn = '\r' + next;
        if (next.size() < line_.size()) drawn.append(line_.size() - next.size(), ' ');
        line_ = std::move(next);
        Put(out_, drawn);
        return;
    }
    const std::int64_t minutes = status.elapsed.count() / 60;
    if (minutes <= minutes_said_) return;
    minutes_said_ = minutes;
    Put(out_, core::texts::StandardErrorLine(program_, StatusText(status)));
}

void Console::Verdict(const std::string& said) {
    const std::lock_guard lock(mutex_);
    if (out_terminal_) Wipe();
    line_.clear();
    Put(out_, core::texts::StandardErrorLine(program_, said));
}

void Console::Wipe() {
    if (line_.empty()) return;
    Put(out_, '\r' + std::string(line_.size(), ' ') + '\r');
}

void Console::Draw() {
    if (!line_.empty()) Put(out_, '\r' + line_);
}

}  // namespace run
