// SPDX-License-Identifier: MIT
#include "bench/runner/table.h"

#include <algorithm>
#include <cstdio>

namespace bench {
namespace {

// Lays rows of text cells out as an aligned Markdown table and formats the numbers that go into
// them. print_table passes over the rows twice, first for the column widths and then to print. A
// missing figure arrives as NaN, an n of 0 or nullopt and leaves the cell helpers as "n/a", the
// exact text unjudged looks for.
bool is_section(const Row& r) { return r.ours.empty() && r.reference.empty(); }

}  // namespace

Row section(const std::string& title) { return {title, "", "", "", "", ""}; }

void print_table(const Rows& rows) {
    const Row head{"measure", "ours", "reference", "ratio", "goal", "met?"};
    std::size_t w[6] = {};
    const auto cells = [](const Row& r) {
        // The order here must match the titles in head, since the widths are kept by position. The
        // pointers are good only while the row lives.
        return std::vector<const std::string*>{&r.measure, &r.ours, &r.reference,
                                               &r.ratio,   &r.goal, &r.met};
    };
    const auto widen = [&](const Row& r) {
        const auto c = cells(r);
        for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], c[i]->size());
    };
    widen(head);
    for (const auto& r : rows) {
        // Titles are left out so that a long one does not stretch the first column.
        if (!is_section(r)) widen(r);
    }
    const auto line = [&](const Row& r) {
        const auto c = cells(r);
        std::string out = "|";
        for (int i = 0; i < 6; ++i)
            out += " " + *c[i] + std::string(w[i] - c[i]->size(), ' ') + " |";
        std::puts(out.c_str());
    };
    line(head);
    std::string rule = "|";
    // The extra 2 covers the space on either side of a cell.
    for (const auto x : w) rule += std::string(x + 2, '-') + "|";
    std::puts(rule.c_str());
    for (const auto& r : rows) {
        if (is_section(r)) {
            std::printf("| **%s** | | | | | |\n", r.measure.c_str());
        } else {
            line(r);
        }
    }
}

Rows unjudged(const Rows& rows) {
    Rows out;
    for (const auto& r : rows) {
        // A goal of "-" marks a row that is only informative, so it does not count as unjudged.
        if (!is_section(r) && !r.goal.empty() && r.goal != "-" && r.met == "n/a") out.push_back(r);
    }
    return out;
}

std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "n/a";
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string three(const Summary& s, int decimals) {
    if (s.n == 0) return "n/a";
    return fixed(s.median, decimals) + " / " + fixed(s.p95, decimals) + " / " +
           fixed(s.max, decimals);
}

std::string tail(const Summary& s, int decimals) {
    if (s.n == 0) return "n/a";
    return fixed(s.median, decimals) + " / " + fixed(s.p99, decimals) + " / " +
           fixed(s.max, decimals);
}

std::string ratio(double ours, double reference) {
    // A reference of 0 would print as an infinite ratio.
    if (std::isnan(ours) || std::isnan(reference) || reference == 0) return "n/a";
    return fixed(ours / reference, 2) + "x";
}

std::string verdict(std::optional<bool> met) {
    if (!met) return "n/a";
    return *met ? "met" : "NOT met";
}

std::string count_of(std::size_t part, std::size_t whole) {
    return std::to_string(part) + " of " + std::to_string(whole);
}

}  // namespace bench
