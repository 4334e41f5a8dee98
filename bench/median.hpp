// The median and percentiles, the figures the benchmarks report: steadier than a mean on a
// shared machine.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// 0 for no values; the mean of the middle two for an even count.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The smallest value with at least the share `p` (0 to 1) of the values at or below it
// (the nearest rank); 0 for no values.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::min(std::max<std::size_t>(rank, 1), values.size()) - 1];
}
