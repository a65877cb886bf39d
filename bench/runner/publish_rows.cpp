// SPDX-License-Identifier: MIT
// The publishing rows of the table: the panel publishing every reading to a local mosquitto,
// beside the plain panel over the same hold.
#include <cmath>
#include <optional>
#include <string>

#include "bench/runner/rows.h"
#include "bench/runner/table.h"

namespace bench {

// Compares the hold of the publishing panel with that of the plain panel and returns a section
// heading followed by four rows. CPU figures come from the two holds, exchange and delivery times
// from the lists gathered while publishing. A figure that could not be measured stays in the table
// with its reason and an empty optional as its verdict, so the number of rows does not change.
Rows publish_rows(const Figures& f) {
    Rows rows{section(
        "Publishing: the panel with --publish to a local mosquitto (one mosquitto_sub subscribed "
        "at QoS 1) on a simulator of its own, beside the plain panel through the same hold")};
    const Held& plain = f.windows.panel;
    const Held& pub = f.windows.publishing;
    const Publishing& p = f.windows.published;

    // Both holds need polls, since the poll counts are divisors below and the goal is relative to
    // the plain panel.
    const bool both = plain.ok && pub.ok && plain.polls > 0 && pub.polls > 0;
    // CPU time over wall time, both in ms: 300 ms of CPU in a 60 s hold is 100 * 300 / 60000 = 0.5
    // %.
    const double share = both ? 100.0 * pub.cpu_ms / (pub.wall_s * 1000) : NAN;
    const double plain_share = both ? 100.0 * plain.cpu_ms / (plain.wall_s * 1000) : NAN;
    // The first reason that is not empty wins, the publishing run's before the plain panel's. If
    // all are empty, missing() puts in its own text.
    const std::string why = !p.missing.empty()     ? p.missing
                            : !pub.missing.empty() ? pub.missing
                                                   : plain.missing;
    rows.push_back(
        {"panel CPU while polling, publishing (" + (both ? std::to_string(pub.polls) : "-") +
             " polls; without " + (both ? std::to_string(plain.polls) : "-") + ") [% of a core]",
         both ? fixed(share, 3) : missing(f, why), "without " + fixed(plain_share, 3),
         ratio(share, plain_share), "<= 1.05x without",
         verdict(both ? std::optional<bool>(share <= 1.05 * plain_share) : std::nullopt)});
    const double per_poll = both ? pub.cpu_ms / pub.polls : NAN;
    const double plain_per_poll = both ? plain.cpu_ms / plain.polls : NAN;
    rows.push_back({"  CPU per poll of the same [ms]", fixed(per_poll, 3),
                    "without " + fixed(plain_per_poll, 3), ratio(per_poll, plain_per_poll), "-",
                    "-"});

    const Summary ours = summarize(p.beyond_ms), theirs = summarize(p.plain_beyond_ms);
    // Medians are judged only when both lists have samples. A reason in p.missing rules the row
    // out even if some samples were taken.
    const bool timed = p.missing.empty() && ours.n > 0 && theirs.n > 0;
    rows.push_back(
        {"status exchange beyond the " + fixed(f.pause_ms, 0) + " ms pause, publishing (" +
             std::to_string(ours.n) + "; without " + std::to_string(theirs.n) + ") [ms]",
         timed ? three(ours, 3) : missing(f, why), "without " + three(theirs, 3),
         ratio(ours.median, theirs.median), "median <= 1.02x without",
         verdict(timed ? std::optional<bool>(ours.median <= 1.02 * theirs.median) : std::nullopt)});

    // The plain panel publishes nothing, so there is no reference here and the goal is an absolute
    // one on p99.
    const Summary late = summarize(p.reply_to_subscriber_ms);
    rows.push_back({"reply read by the panel to the reading at the subscriber (" +
                        std::to_string(late.n) + " readings" +
                        (p.unmatched > 0 ? ", " + std::to_string(p.unmatched) + " unmatched" : "") +
                        "; " + (pub.polls > 0 ? std::to_string(pub.polls) : std::string("-")) +
                        " polls) [ms] median / p99 / max",
                    late.n > 0 && p.missing.empty() ? tail(late, 2) : missing(f, why), "-", "-",
                    "p99 <= 10 ms",
                    verdict(late.n > 0 && p.missing.empty() ? std::optional<bool>(late.p99 <= 10.0)
                                                            : std::nullopt)});
    return rows;
}

}  // namespace bench
