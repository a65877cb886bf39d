// SPDX-License-Identifier: MIT
#include "bench/runner/stats.h"

#include <algorithm>

namespace bench {

// Sorts its own copy of the values, leaving the caller's order alone, and picks the figures by
// position. An empty set returns n = 0 with NaN figures.
Summary summarize(std::vector<double> v) {
    Summary s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const auto rank = [&](double p) {
        // For 10 values p95 takes rank ceil(9.5) = 10, the largest; rank 1 is the lowest allowed.
        const auto r = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
        return v[std::max<std::size_t>(r, 1) - 1];
    };
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.p95 = rank(0.95);
    s.p99 = rank(0.99);
    s.max = v.back();
    return s;
}

std::vector<double> less(const std::vector<double>& v, double minus) {
    std::vector<double> out;
    out.reserve(v.size());
    for (const double x : v) out.push_back(x - minus);
    return out;
}

}  // namespace bench
