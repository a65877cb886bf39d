// SPDX-License-Identifier: MIT
// The table `make bench` prints: one row per figure, a row with only a title starts a
// section. Markdown, so it pastes into bench/README.md.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/runner/stats.h"

namespace bench {

struct Row {
    std::string measure, ours, reference, ratio, goal, met;
};

using Rows = std::vector<Row>;

Row section(const std::string& title);
void print_table(const Rows& rows);
// The rows that have a goal but no figure to judge it by: a run with any is a failed run, never
// a pass.
Rows unjudged(const Rows& rows);

// Cells.
std::string fixed(double v, int decimals);                  // "n/a" for NaN
std::string three(const Summary& s, int decimals);          // median / p95 / max
std::string tail(const Summary& s, int decimals);           // median / p99 / max
std::string ratio(double ours, double reference);           // "1.05x"
std::string verdict(std::optional<bool> met);               // met, NOT met, n/a
std::string count_of(std::size_t part, std::size_t whole);  // "98 of 100"

}  // namespace bench
