// SPDX-License-Identifier: MIT
// Summaries of a set of measurements: median and nearest-rank percentiles.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace bench {

struct Summary {
    std::size_t n = 0;
    double median = NAN, p95 = NAN, p99 = NAN, max = NAN;
};

Summary summarize(std::vector<double> v);

// `v` with `minus` taken off each value.
std::vector<double> less(const std::vector<double>& v, double minus);

}  // namespace bench
