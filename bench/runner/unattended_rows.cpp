// SPDX-License-Identifier: MIT
// ledpanel-run's rows of the table, each beside the Qt panel's figure from the same run.
#include <cmath>
#include <optional>
#include <string>

#include "bench/runner/rows.h"
#include "bench/runner/table.h"

namespace bench {
namespace {

// The cell of a figure of ledpanel-run's that the run could not take.
std::string lost(const std::string& why) {
    return "n/a (" + (why.empty() ? std::string("no figure") : why) + ")";
}

// A NaN on either side has to become nullopt, because a comparison with NaN is false and would
// read as "NOT met". With a factor of 0.5 and a reference of 3.0, 1.2 passes as it is no more than
// 1.5.
std::optional<bool> at_most(double ours, double factor, double reference) {
    if (std::isnan(ours) || std::isnan(reference)) return std::nullopt;
    return ours <= factor * reference;
}

}  // namespace

// Builds each row even when its figure is missing: the cell then says why, the NaN behind it turns
// the ratio into "n/a", and a row with a goal gets the verdict "n/a", which unjudged picks out.
Rows unattended_rows(const Figures& f) {
    const UnattendedHold& r = f.windows.run;
    const Held& panel = f.windows.panel;
    Rows rows{section(
        "Unattended runs: ledpanel-run polling 12 channels on a simulator of its own, beside the "
        "panel over the panel's own span of the hold")};
    // Requiring at least one poll also protects the division by r.polls further down.
    const bool held = r.missing.empty() && r.polls > 0;
    // The hold's own reason goes first; the poll count explains the gap only when the hold
    // reported nothing, and its default of -1 falls in that case too.
    const std::string why = !r.missing.empty() ? r.missing
                            : r.polls <= 0     ? "its simulator logged no status reply in the span"
                                               : "";

    // CPU: both processes' CPU clocks at the same two instants.
    const double share = held ? 100.0 * r.cpu_ms / (r.wall_s * 1000) : NAN;
    // 30 ms of CPU over 60 s is 100 * 30 / 60000 = 0.05 % of a core. Both shares use the same
    // wall_s, so their ratio is that of the CPU times.
    const double panel_share = held ? 100.0 * r.panel_cpu_ms / (r.wall_s * 1000) : NAN;
    rows.push_back({"CPU while polling (" + (held ? std::to_string(r.polls) : std::string("-")) +
                        " polls; the panel " +
                        (held ? std::to_string(r.panel_polls) : std::string("-")) + ", in " +
                        fixed(r.wall_s, 0) + " s) [% of a core]",
                    held ? fixed(share, 3) : lost(why), "panel " + fixed(panel_share, 3),
                    ratio(share, panel_share), "<= 0.5x the panel",
                    verdict(at_most(share, 0.5, panel_share))});
    // The figures are divided by each side's own poll count, so a side that polled more often is
    // not charged for it. The row carries no goal.
    rows.push_back(
        {"  CPU per poll [ms]", held ? fixed(r.cpu_ms / r.polls, 3) : lost(why),
         "panel " + fixed(held ? r.panel_cpu_ms / r.panel_polls : NAN, 3),
         ratio(held ? r.cpu_ms / r.polls : NAN, held ? r.panel_cpu_ms / r.panel_polls : NAN), "-",
         "-"});

    // Memory: read at one instant with the windows', right after the hold.
    const bool measured = !std::isnan(r.rss_mib) && panel.ok;
    // Depends on measured and not on held, since memory is read after the hold and needs no poll
    // count. Our own figure is withheld as well when the panel's is not ok, and the reason shown
    // is then the panel's unless the run has one itself.
    const auto memory = [&](const std::string& measure, double ours, double theirs, bool goal) {
        return Row{measure,
                   measured ? fixed(ours, 1) : lost(!r.missing.empty() ? r.missing : panel.missing),
                   "panel " + fixed(theirs, 1),
                   ratio(ours, theirs),
                   goal ? "<= 0.3x the panel" : "-",
                   goal ? verdict(measured ? at_most(ours, 0.3, theirs) : std::nullopt) : "-"};
    };
    rows.push_back(memory("RSS after the hold, read at once with the panel's [MiB]", r.rss_mib,
                          panel.rss_mib, true));
    rows.push_back(memory("  PSS of the same [MiB]", r.pss_mib, panel.pss_mib, false));
    rows.push_back(
        memory("  private pages (Uss) of the same [MiB]", r.uss_mib, panel.uss_mib, false));

    // Each status exchange of the span, timed from inside both programs by the same clock.
    const Summary ours = summarize(r.beyond_ms), theirs = summarize(r.panel_beyond_ms);
    // Our cell needs only our samples, but the verdict needs samples from both sides. Only the
    // medians are judged: a panel median of 2.00 ms allows up to 2.10 ms.
    rows.push_back({"status exchange beyond the " + fixed(f.pause_ms, 0) +
                        " ms pause while polling, request written to reply read (" +
                        std::to_string(ours.n) + "; the panel " + std::to_string(theirs.n) +
                        ") [ms]",
                    ours.n > 0 ? three(ours, 3) : lost(why), "panel " + three(theirs, 3),
                    ratio(ours.median, theirs.median), "median <= 1.05x the panel",
                    verdict(ours.n > 0 && theirs.n > 0 ? at_most(ours.median, 1.05, theirs.median)
                                                       : std::nullopt)});

    // Start-up: the panel's figure is its start-ups' of this run.
    const Summary start = summarize(f.startups.run_ms), painted = summarize(f.startups.panel.ms);
    // One failed start is enough to replace the figure with its reason and leave the verdict open,
    // even if the other starts succeeded; the count in the title still shows how many did, such as
    // 9 of 10.
    rows.push_back({"start to first frame on the wire (" + std::to_string(start.n) + " of " +
                        std::to_string(f.settings.startups) + " starts) [ms]",
                    start.n > 0 && f.startups.run_missing.empty() ? three(start, 1)
                                                                  : lost(f.startups.run_missing),
                    "panel, to its first painted frame " + three(painted, 1),
                    ratio(start.median, painted.median), "median <= 0.2x the panel",
                    verdict(start.n > 0 && painted.n > 0 && f.startups.run_missing.empty()
                                ? at_most(start.median, 0.2, painted.median)
                                : std::nullopt)});
    // A negative status means none was taken and gives "n/a". Any other status than 130, 0
    // included, is judged "NOT met".
    rows.push_back(
        {"ended with SIGTERM after the hold: exit status",
         r.exit_status >= 0 ? std::to_string(r.exit_status) : lost(r.missing), "-", "-",
         "130 (Stop sent)",
         verdict(r.exit_status >= 0 ? std::optional<bool>(r.exit_status == 130) : std::nullopt)});
    return rows;
}

}  // namespace bench
