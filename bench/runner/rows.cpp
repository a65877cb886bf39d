// SPDX-License-Identifier: MIT
#include "bench/runner/rows.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

namespace bench {
namespace {

// The physical floor of an exchange: the request and the reply on the wire at 10 bits a byte,
// after the simulator's latency. An exchange also cannot end before its reply window, because
// nothing else tells where a reply ends; so the floor is the larger of the two.
struct Floor {
    // The byte counts are medians, hence not whole numbers. The two wire times include the
    // simulator's latency, and status_ms and command_ms are the resulting floors.
    double byte_ms, status_bytes, ack_bytes, status_wire_ms, command_wire_ms, status_ms, command_ms;
};

// Reply sizes are taken from the bare client's exchanges, so the floor does not depend on what our
// own side received.
Floor floor_of(const Figures& f) {
    const Settings& s = f.settings;
    Floor fl{};
    // At 9600 baud and 10 bits a byte this is 1000 * 10 / 9600 = 1.042 ms.
    fl.byte_ms = 1000.0 * s.bits_per_byte / s.baud;
    fl.status_bytes = median_bytes(f.sides.bare.status);
    fl.ack_bytes = median_bytes(f.sides.bare.command);
    // The 5 is the request's length in bytes. A 92-byte reply makes 97 bytes, about 101.0 ms at
    // 1.042 ms each, before the latency is added.
    fl.status_wire_ms = (5 + fl.status_bytes) * fl.byte_ms + s.latency_ms;
    fl.command_wire_ms = (5 + fl.ack_bytes) * fl.byte_ms + s.latency_ms;
    // With 101.0 ms on the wire, a pause of 120 ms gives a floor of 120 ms, and a pause of 80 ms
    // gives 101.0 ms.
    fl.status_ms = std::max(f.pause_ms, fl.status_wire_ms);
    fl.command_ms = std::max(f.pause_ms, fl.command_wire_ms);
    return fl;
}

// An empty optional means not judged, which is different from a missed goal. Equality passes: with
// a factor of 1.1 and a reference median of 5.0, anything up to 5.5 is within.
std::optional<bool> within(const Summary& ours, const Summary& reference, double factor) {
    if (ours.n == 0 || reference.n == 0) return std::nullopt;
    return ours.median <= factor * reference.median;
}

// Ours against a reference, medians within `factor`.
Row versus(const std::string& measure, const Summary& ours, const Summary& ref,
           const std::string& ref_name, int decimals, double factor) {
    // The goal text shows the factor with one decimal while within() uses it in full, so a factor
    // such as 1.05 would need more decimals here to be printed truthfully.
    return {measure,
            three(ours, decimals),
            ref_name + " " + three(ref, decimals),
            ratio(ours.median, ref.median),
            "median <= " + fixed(factor, 1) + "x " + ref_name,
            verdict(within(ours, ref, factor))};
}

// The verdict depends on our side alone; the bare client's count is there for comparison. 198
// accepted of 200 is a miss, and an empty list is not judged, because 0 of 0 would otherwise pass.
Row none_lost(const std::string& measure, const std::vector<Exchange>& ours,
              const std::vector<Exchange>& bare) {
    const std::optional<bool> met =
        ours.empty() ? std::nullopt : std::optional<bool>(accepted(ours) == ours.size());
    return {measure,
            count_of(accepted(ours), ours.size()),
            "bare " + count_of(accepted(bare), bare.size()),
            "-",
            "none lost",
            verdict(met)};
}

std::string mib(double v) { return fixed(v, 1); }

}  // namespace

// A panel that was not built outranks the given reason, since it explains the gap by itself.
std::string missing(const Figures& f, const std::string& why) {
    if (!f.have_panel) return "n/a (panel not built)";
    return "n/a (" + (why.empty() ? std::string("no figure") : why) + ")";
}

// The wall times are shown against the floor without a goal. Goals apply to what is left after the
// pause, because the pause is common to both sides and would hide a difference: with a 150 ms
// pause, walls of 153 and 152 ms are a ratio of 1.007, but 3 against 2 ms beyond it is 1.5.
Rows exchange_rows(const Figures& f) {
    const Side& ours = f.sides.ours;
    const Side& bare = f.sides.bare;
    const Floor fl = floor_of(f);
    const auto wall = [](const std::vector<Exchange>& v) { return summarize(wall_ms(v)); };
    const auto over = [&](const std::vector<Exchange>& v) {
        return summarize(less(wall_ms(v), f.pause_ms));
    };
    // The last two cells are dashes: a ratio to the floor is information, not something to pass or
    // fail.
    const auto to_floor = [](const std::string& m, const Summary& s, double floor_ms) {
        return Row{m,   three(s, 3), "floor " + fixed(floor_ms, 3), ratio(s.median, floor_ms),
                   "-", "-"};
    };
    Rows rows{section("Exchange over a pseudo-terminal, 9600-baud pacing, latency " +
                      std::to_string(f.settings.latency_ms) + " ms; " +
                      std::to_string(f.settings.exchanges) +
                      " of each kind per side; median / p95 / max")};
    rows.push_back(to_floor("ReadStatus wall [ms]", wall(ours.status), fl.status_ms));
    rows.push_back(to_floor("Command wall [ms]", wall(ours.command), fl.command_ms));
    rows.push_back(to_floor("ReadStatus wall, bare client [ms]", wall(bare.status), fl.status_ms));
    rows.push_back(to_floor("Command wall, bare client [ms]", wall(bare.command), fl.command_ms));
    rows.push_back(versus("ReadStatus beyond the " + fixed(f.pause_ms, 0) + " ms pause [ms]",
                          over(ours.status), over(bare.status), "bare", 3, 1.1));
    rows.push_back(versus("Command beyond the pause [ms]", over(ours.command), over(bare.command),
                          "bare", 3, 1.1));
    rows.push_back(none_lost("status replies accepted", ours.status, bare.status));
    rows.push_back(none_lost("commands acknowledged", ours.command, bare.command));
    return rows;
}

// Three sources feed this section: the exchanges of both clients, the holds of the windows and the
// micro-benchmarks. Each is checked separately, so one that is absent costs only its own rows.
Rows cpu_rows(const Figures& f) {
    const Side& ours = f.sides.ours;
    const Side& bare = f.sides.bare;
    Rows rows{section("CPU time (user + system, getrusage)")};
    rows.push_back(versus("CPU per ReadStatus [us]", summarize(cpu_us(ours.status)),
                          summarize(cpu_us(bare.status)), "bare", 0, 1.1));
    rows.push_back(versus("CPU per Command [us]", summarize(cpu_us(ours.command)),
                          summarize(cpu_us(bare.command)), "bare", 0, 1.1));
    const Held& panel = f.windows.panel;
    const Held& idle = f.windows.bare;
    const Held& trend = f.windows.trend;
    // Computed before the branch because the trend row further down shows it too. It stays NAN
    // when the plain panel has no usable hold.
    const double share =
        panel.ok && panel.polls > 0 ? 100.0 * panel.cpu_ms / (panel.wall_s * 1000) : NAN;
    if (panel.ok && panel.polls > 0) {
        // For example, 360 ms of CPU over 240 polls is 1.5 ms per poll; if the hold lasted 120 s,
        // the share is 0.3 % of a core.
        const double per_poll = panel.cpu_ms / panel.polls;
        const double idle_share = idle.ok ? 100.0 * idle.cpu_ms / (idle.wall_s * 1000) : NAN;
        rows.push_back({"panel CPU per poll (" + std::to_string(panel.polls) + " polls in " +
                            fixed(panel.wall_s, 0) + " s) [ms]",
                        fixed(per_poll, 3), "-", "-", "< 3 ms", verdict(per_poll < 3.0)});
        rows.push_back({"panel CPU while polling [% of a core]", fixed(share, 3),
                        "bare window idle " + fixed(idle_share, 3), "-", "< 1 %",
                        verdict(share < 1.0)});
    } else {
        rows.push_back({"panel CPU per poll / while polling", missing(f, panel.missing), "-", "-",
                        "< 3 ms, < 1 %", "n/a"});
    }
    // Its own hold and its own poll count: it stands whether or not the plain panel's does.
    if (trend.ok && trend.polls > 0) {
        // The goal is an absolute 1 %, so the verdict does not need the plain panel's share; that
        // enters only the comparison and the ratio.
        const double with_trend = 100.0 * trend.cpu_ms / (trend.wall_s * 1000);
        rows.push_back({"  the same, trend window open and following (" +
                            std::to_string(trend.polls) + " polls) [% of a core]",
                        fixed(with_trend, 3), "without it " + fixed(share, 3),
                        ratio(with_trend, share), "<= 1 %", verdict(with_trend <= 1.0)});
    } else {
        rows.push_back({"  the same, trend window open and following", missing(f, trend.missing),
                        "-", "-", "<= 1 %", "n/a"});
    }
    const char* same_name = "PanelPoll/unchanged";
    const char* moved_name = "PanelPoll/changing";
    // Both benchmarks are needed because each row below sets one against the other. The optional
    // is tested first, as reading through an empty one is undefined. Returning here leaves out the
    // repaint row as well.
    if (!f.micro || !f.micro->ns.contains(same_name) || !f.micro->ns.contains(moved_name)) {
        rows.push_back({"poll on an instant line, unchanged vs changing", "n/a (panel not built)",
                        "-", "-", "-", "n/a"});
        return rows;
    }
    // The micro-benchmarks report nanoseconds and this row is in microseconds: 12500 becomes 12.5.
    // The initialiser is positional, so it has to follow the order of Summary's fields.
    const auto in_us = [](const Summary& s) {
        return Summary{s.n, s.median / 1e3, s.p95 / 1e3, NAN, s.max / 1e3};
    };
    const Summary& same = f.micro->ns.at(same_name);
    const Summary& moved = f.micro->ns.at(moved_name);
    // An absent counter gives NAN rather than 0, because 0 is exactly what the goal asks for.
    const auto repaints = [&](const char* name) {
        return f.micro->repaints.contains(name) ? f.micro->repaints.at(name) : NAN;
    };
    rows.push_back({"poll on an instant line, unchanged [us CPU]", three(in_us(same), 1),
                    "changing " + three(in_us(moved), 1), ratio(same.median, moved.median), "-",
                    "-"});
    const double same_repaints = repaints(same_name);
    // NAN == 0 is false, so without the isnan() test an absent counter would be judged a miss
    // instead of being left unjudged.
    rows.push_back({"caption repaints per poll, unchanged", fixed(same_repaints, 1),
                    "changing " + fixed(repaints(moved_name), 1), "-", "0 when unchanged",
                    verdict(std::isnan(same_repaints) ? std::nullopt
                                                      : std::optional<bool>(same_repaints == 0))});
    return rows;
}

// The heartbeat rows share one lambda and one goal, applied to different holds and phases. The
// bare window's lateness is shown beside them but does not enter the verdict.
Rows event_loop_rows(const Figures& f) {
    const Windows& w = f.windows;
    // Both limits must hold, so a single long stall fails the row: a p99 of 12 ms with a maximum
    // of 60 ms is a miss.
    const auto responsive = [](const Summary& s) -> std::optional<bool> {
        if (s.n == 0) return std::nullopt;
        return s.p99 <= 16 && s.max <= 50;
    };
    // The member pointers choose the samples and the matching reason, so polling and Setup phases
    // go through the same code. The bare window is read through the same pointer and is thus
    // compared in the same phase.
    const auto late = [&](const std::string& measure, const Held& ours,
                          std::vector<double> Held::*ms, std::string Held::*why) {
        const Summary p = summarize(ours.*ms), b = summarize(w.bare.*ms);
        return Row{measure,
                   p.n > 0 ? tail(p, 1) : missing(f, ours.*why),
                   "bare window " + tail(b, 1),
                   "-",
                   "p99 <= 16, max <= 50",
                   verdict(responsive(p))};
    };
    Rows rows{
        section("GUI event loop: how late a 10 ms heartbeat timer on the GUI thread fires; median "
                "/ p99 / max")};
    rows.push_back(late(
        "heartbeat late, polling 12 channels (" + fixed(f.settings.heartbeat_s, 0) + " s) [ms]",
        w.panel, &Held::late_polling_ms, &Held::late_polling_missing));
    rows.push_back(late("  the same, trend window open and following [ms]", w.trend,
                        &Held::late_polling_ms, &Held::late_polling_missing));
    rows.push_back(late("heartbeat late, " + std::to_string(w.setups.asked) + " Setups in a row (" +
                            fixed(w.setups.span_s, 0) + " s) [ms]",
                        w.panel, &Held::late_setup_ms, &Held::late_setup_missing));
    // With no Setups asked for, 0 == 0 would count as met, so that case is left unjudged.
    const std::optional<bool> all_acked =
        w.setups.asked == 0 ? std::nullopt
                            : std::optional<bool>(w.setups.acknowledged == w.setups.asked);
    rows.push_back({"Setups acknowledged (bias frames in the simulator's log)",
                    w.setups.asked > 0 ? count_of(static_cast<std::size_t>(w.setups.acknowledged),
                                                  static_cast<std::size_t>(w.setups.asked))
                                       : missing(f, w.panel.missing),
                    "-", "-", "all", verdict(all_acked)});
    return rows;
}

// The panel is set against two references: the bare window, which carries the goal, and the bare
// window with style sheets, which shows how much of the difference comes with the styling.
Rows startup_rows(const Figures& f) {
    const Startups& st = f.startups;
    const Summary ps = summarize(st.panel.ms), bs = summarize(st.bare.ms),
                  ss = summarize(st.styled.ms);
    // Built once because two rows show the same figure against different references.
    const std::string ours =
        ps.n > 0 ? three(ps, 1)
                 : missing(f, "none of the panel's start-ups reached a first frame within 30 s");
    Rows rows{section("Start-up and memory, offscreen platform; " +
                      std::to_string(f.settings.startups) + " start-ups per window, taking turns")};
    // within() leaves the row unjudged when either window has no start-up times.
    rows.push_back({"start to first painted frame [ms]", ours, "bare window " + three(bs, 1),
                    ratio(ps.median, bs.median), "median <= 1.2x bare",
                    verdict(within(ps, bs, 1.2))});
    rows.push_back({"  the same, vs the bare window with the form's style sheets [ms]", ours,
                    "styled bare window " + three(ss, 1), ratio(ps.median, ss.median), "-", "-"});
    // RSS counts a shared page in full for each process that maps it, while PSS divides it among
    // them. PSS therefore also depends on which other processes have the same libraries mapped.
    const Summary pr = summarize(st.panel.rss_mib), br = summarize(st.bare.rss_mib);
    const Summary pp = summarize(st.panel.pss_mib), bp = summarize(st.bare.pss_mib);
    rows.push_back({"RSS at first frame [MiB]", f.have_panel ? three(pr, 1) : "n/a",
                    "bare window " + three(br, 1), ratio(pr.median, br.median), "-", "-"});
    rows.push_back({"PSS at first frame [MiB]", f.have_panel ? three(pp, 1) : "n/a",
                    "bare window " + three(bp, 1), ratio(pp.median, bp.median), "-", "-"});
    return rows;
}

// Compares the memory of the panel with the bare window's, then the panel with its trend window
// open against the panel without it. RSS and PSS against the bare window carry a goal; the other
// rows inform.
Rows memory_rows(const Figures& f) {
    const Held& p = f.windows.panel;
    const Held& b = f.windows.bare;
    const std::string after =
        "after " + fixed(f.settings.hold_s, 0) + " s of polling, both read at once";
    // The goal flag decides whether the last two cells hold a limit and a verdict or just dashes.
    const auto row = [&](const std::string& measure, double ours, double bare, bool goal) {
        // Both windows have to be ok for a verdict. With the bare window at 60 MiB the limit is
        // 66, so 64 passes and 67 does not.
        const std::optional<bool> met =
            p.ok && b.ok ? std::optional<bool>(ours <= 1.1 * bare) : std::nullopt;
        return Row{measure,
                   p.ok ? mib(ours) : missing(f, p.missing),
                   "bare window " + (b.ok ? mib(bare) : missing(f, b.missing)),
                   ratio(ours, bare),
                   goal ? "<= 1.1x bare" : "-",
                   goal ? verdict(met) : "-"};
    };
    const Held& t = f.windows.trend;
    const auto with_trend = [&](const std::string& measure, double trend, double panel) {
        return Row{measure,
                   t.ok ? mib(trend) : missing(f, t.missing),
                   "without it " + mib(panel),
                   ratio(trend, panel),
                   "-",
                   "-"};
    };
    // Private pages belong to this process alone, so unlike RSS and PSS they leave shared
    // libraries out.
    return {row("RSS " + after + " [MiB]", p.rss_mib, b.rss_mib, true),
            row("PSS " + after + " [MiB]", p.pss_mib, b.pss_mib, true),
            row("  private pages (Uss) of the same [MiB]", p.uss_mib, b.uss_mib, false),
            with_trend("  RSS of the same, trend window open [MiB]", t.rss_mib, p.rss_mib),
            with_trend("  private pages (Uss), trend window open [MiB]", t.uss_mib, p.uss_mib)};
}

// The goals here are relative: a redraw with a day of history against one with a minute of it, and
// a pointer sweep against full redraws. They test how the cost grows rather than how fast the
// machine is.
Rows trend_rows(const Figures& f) {
    Rows rows{
        section("Trend window: one redraw (Compose + painting a 900 x 700 image, all 12 "
                "channels, a reading added first), " +
                std::to_string(f.settings.trend_rounds) +
                " of each, taking turns; CPU median / p95 / max")};
    // Without results the whole section shrinks to one row; everything below reads through the
    // optional.
    if (!f.trend) {
        rows.push_back({"trend redraw and history memory",
                        "n/a (ledpanel-bench-trend not built, or it failed)", "-", "-",
                        "median <= 1.5x 1 min", "n/a"});
        return rows;
    }
    const TrendRedraw& t = *f.trend;
    // The benchmark's names are built from a prefix, as in "following-1min day" and
    // "following-1min minute". If either is absent the row stays, marked n/a. With 2.0 ms for the
    // minute, the day may take up to 3.0 ms.
    const auto redraw = [&](const std::string& measure, const std::string& name) {
        const auto day = t.ms.find(name + " day");
        const auto minute = t.ms.find(name + " minute");
        if (day == t.ms.end() || minute == t.ms.end()) {
            rows.push_back({measure, "n/a", "-", "-", "median <= 1.5x 1 min", "n/a"});
            return;
        }
        rows.push_back(versus(measure, day->second, minute->second, "1 min of history", 3, 1.5));
    };
    redraw("redraw following 1 min, 24 h of history [ms]", "following-1min");
    redraw("redraw of the whole run, 24 h of history [ms]", "whole-run");
    if (t.sweep_full_ms.n > 0 && t.sweep_pointer_ms.n > 0) {
        // The factor 0.1 asks for a sweep ten times cheaper than redrawing: if 100 full redraws
        // take 300 ms, 100 moves may take 30 ms.
        rows.push_back(versus("pointer swept over the whole run, 24 h, 100 moves [ms]",
                              t.sweep_pointer_ms, t.sweep_full_ms, "100 full redraws", 2, 0.1));
        // A single frame composed during the sweeps is a miss, however short the sweep was.
        rows.push_back({"  frames composed by the sweeps' moves", std::to_string(t.sweep_composed),
                        "-", "-", "none", verdict(t.sweep_composed == 0)});
    } else {
        rows.push_back({"pointer swept over the whole run, 24 h, 100 moves [ms]", "n/a", "-", "-",
                        "median <= 0.1x 100 full redraws", "n/a"});
    }
    rows.push_back({"history memory after 24 h of polls (History::MemoryBytes) [MiB]",
                    fixed(t.history_day_mib, 2), "empty " + fixed(t.history_none_mib, 3), "-", "-",
                    "-"});
    // The process figures set the history's own count in context: they cover everything the
    // process gained while filling it, allocator overhead included.
    rows.push_back({"  the process filling it: RSS / private pages [MiB]",
                    fixed(t.rss_after_mib, 1) + " / " + fixed(t.uss_after_mib, 1),
                    "before " + fixed(t.rss_before_mib, 1) + " / " + fixed(t.uss_before_mib, 1),
                    ratio(t.rss_after_mib, t.rss_before_mib), "-", "-"});
    return rows;
}

// These rows have no reference and no goal. A benchmark absent from the results keeps its row, so
// the table has the same shape in each run.
Rows micro_rows(const Figures& f) {
    Rows rows{section("Per poll, Google Benchmark; median / p95 / max of " +
                      std::to_string(f.settings.micro_repetitions) + " repetitions")};
    const auto row = [&](const std::string& label, const std::string& name) {
        // contains() comes before at(), which would throw for a name that is not in the map.
        if (f.micro && f.micro->ns.contains(name)) {
            rows.push_back({label, three(f.micro->ns.at(name), 0), "-", "-", "-", "-"});
        } else {
            rows.push_back({label, "n/a (panel not built)", "-", "-", "-", "-"});
        }
    };
    row("decode_status, 92-byte reply [ns CPU]", "DecodeStatus");
    row("FloatToText, 36 captions [ns CPU]", "CaptionText36");
    return rows;
}

void print_notes(const Figures& f, double run_s) {
    // Derived by the same function as the floor in exchange_rows(), so the note and the table
    // agree.
    const Floor fl = floor_of(f);
    std::printf(
        "\nFloor: request 5 bytes, status reply %s bytes, acknowledgement %s bytes (as received), "
        "%d bits a byte at %d baud = %.3f ms a byte; status %.1f ms and command %.1f ms on the "
        "wire "
        "with the %d ms latency, both inside the %.0f ms reply window, so the window is the "
        "floor.\n",
        fixed(fl.status_bytes, 0).c_str(), fixed(fl.ack_bytes, 0).c_str(), f.settings.bits_per_byte,
        f.settings.baud, fl.byte_ms, fl.status_wire_ms, fl.command_wire_ms, f.settings.latency_ms,
        f.pause_ms);
    // Zeroed first, so that if uname() fails the release prints as an empty string.
    utsname u{};
    ::uname(&u);
    const std::time_t now = std::time(nullptr);
    char date[64];
    // Local time with the zone's abbreviation, such as "2030-01-02 03:04 CET", which fits the 64
    // bytes easily.
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
    // hardware_concurrency() may return 0 when the number of cores cannot be determined. A quick
    // run is labelled in the same line, so its figures are not taken for a full run's.
    std::printf("Run: %s, %u cores, kernel %s, %.0f s in all%s.\n", date,
                std::thread::hardware_concurrency(), u.release, run_s,
                f.settings.quick ? ", BENCH_QUICK (smoke run: too few repetitions to judge)" : "");
}

}  // namespace bench
