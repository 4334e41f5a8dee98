// The median, the figure the benchmarks report: steadier than a mean on a shared machine.
#pragma once

#include <algorithm>
#include <vector>

// 0 for no values; the mean of the middle two for an even count.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
