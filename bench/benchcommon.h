#pragma once

// What the sound benchmarks share: the format of their test tone (made by
// testsupport::writeTone), and the order statistics of their timings.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace bench {

constexpr int Rate = 48000;
constexpr int Channels = 2;

// Timings in microseconds.
struct Stats {
    std::vector<double> us;
    void add(std::chrono::nanoseconds d) { us.push_back(double(d.count()) / 1000.0); }
    // The q-quantile (0.5 the median, 1 the maximum); NaN when empty.
    double at(double q)
    {
        std::sort(us.begin(), us.end());
        return us.empty() ? NAN : us[std::min(us.size() - 1, size_t(q * double(us.size())))];
    }
};

} // namespace bench
