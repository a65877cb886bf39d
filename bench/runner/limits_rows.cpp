// SPDX-License-Identifier: MIT
// The limits and alarms rows of the table.
#include <cmath>
#include <string>

#include "bench/runner/rows.h"
#include "bench/runner/table.h"

namespace bench {

// Turns the figures into rows, keeping a row whose figure is missing as "n/a" with its goal, so
// that the table shows what was not judged.
Rows limits_rows(const Figures& f) {
    Rows rows{
        section("Limits and alarms: CPU per poll over the hold; alarm rounds on a panel of "
                "their own")};
    const Held& plain = f.windows.panel;
    // NaN stands for "no poll cost known" and carries through the divisions below, so what uses it
    // tests for NaN before giving a verdict. 300 ms of CPU over 600 polls is 0.5 ms a poll.
    const double poll_ms = plain.ok && plain.polls > 0 ? plain.cpu_ms / plain.polls : NAN;
    const std::string per_poll = "panel CPU per poll " + fixed(poll_ms, 3) + " ms";

    const char* take = "LimitsTake";
    if (f.limits_micro && f.limits_micro->ns.contains(take)) {
        const Summary& ns = f.limits_micro->ns.at(take);
        // The poll's milliseconds become nanoseconds to match the median: 2000 ns against a 0.5 ms
        // poll is 2000 / 500000 = 0.004, inside the goal of 0.01.
        const double share = ns.median / (poll_ms * 1e6);
        // The events counter may be absent although the timing is there; the row then carries NaN
        // in its text and is still judged by its share.
        const auto events = f.limits_micro->events.find(take);
        rows.push_back(
            {"judging one reading, 36 quantities limited, " +
                 fixed(events != f.limits_micro->events.end() ? events->second : NAN, 2) +
                 " alarm events a reading [ns CPU]",
             three(ns, 0), per_poll, fixed(share, 4) + "x", "<= 0.01x a poll's CPU",
             verdict(std::isnan(share) ? std::nullopt : std::optional<bool>(share <= 0.01))});
        const auto allocations = f.limits_micro->allocations.find(take);
        // A count of zero meets the goal, while no count at all must not pass for zero, hence the
        // separate flag and the empty verdict.
        const bool counted = allocations != f.limits_micro->allocations.end();
        rows.push_back(
            {"  allocations while judging (the most in one repetition's loop)",
             counted ? fixed(allocations->second, 0) : "n/a (not counted)", "-", "-", "none",
             verdict(counted ? std::optional<bool>(allocations->second == 0) : std::nullopt)});
    } else {
        rows.push_back({"judging one reading, 36 quantities limited",
                        "n/a (ledpanel-bench-limits not built, or it failed)", per_poll, "-",
                        "<= 0.01x a poll's CPU", "n/a"});
    }

    const Held& limited = f.windows.limits;
    // The comparison needs both panels: without the plain one's cost there is nothing to hold
    // 1.05x against.
    if (limited.ok && limited.polls > 0 && !std::isnan(poll_ms)) {
        const double with = limited.cpu_ms / limited.polls;
        rows.push_back({"panel CPU per poll with limits and an events file (" +
                            std::to_string(limited.polls) + " polls; " +
                            (f.windows.events_rows >= 0
                                 ? std::to_string(f.windows.events_rows) + " rows in the file"
                                 : std::string("no events file")) +
                            ") [ms]",
                        fixed(with, 3), "without them " + fixed(poll_ms, 3), ratio(with, poll_ms),
                        "<= 1.05x without", verdict(with <= 1.05 * poll_ms)});
    } else {
        // Either panel can be the cause, so the limited one's own reason comes first and the plain
        // one's stands in when that is empty.
        rows.push_back({"panel CPU per poll with limits and an events file",
                        missing(f, !limited.missing.empty() ? limited.missing : plain.missing), "-",
                        "-", "<= 1.05x without", "n/a"});
    }

    const double bound_ms = 500 + 50;  // one poll period, and 50 ms
    const AlarmRounds& a = f.alarms;
    const Summary raise = summarize(a.raise_ms), clear = summarize(a.clear_ms);
    const std::string rounds =
        std::to_string(a.raise_ms.size()) + " of " + std::to_string(a.asked) + " rounds";
    // A single failed round sets the reason and turns the row to "n/a", even when earlier rounds
    // were timed.
    if (raise.n > 0 && a.missing.empty()) {
        // The slowest round is judged, not the median: one at 560 ms misses the 550 ms bound
        // however quick the others were.
        rows.push_back({"reading that crosses a band to the channel's fail colour painted (" +
                            rounds + ") [ms]",
                        three(raise, 1), "bound: poll 500 + 50", ratio(raise.max, bound_ms),
                        "max <= 550 ms", verdict(raise.max <= bound_ms)});
    } else {
        rows.push_back({"reading that crosses a band to the channel's fail colour painted",
                        missing(f, a.missing), "bound: poll 500 + 50", "-", "max <= 550 ms",
                        "n/a"});
    }
    // Shown for information, with no goal, so it prints whatever rounds did clear even when a
    // later one failed.
    rows.push_back({"  the same back inside, to the panel's own colour [ms]",
                    clear.n > 0 ? three(clear, 1) : "n/a", "-", "-", "-", "-"});
    return rows;
}

}  // namespace bench
