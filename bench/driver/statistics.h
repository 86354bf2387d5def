/*
 * Reduces benchmark samples to single figures; percentile and median sort their own by-value copy,
 * so the caller's order is kept.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace lumbrake::bench {

// The value below which `share` (0..1] of the values lie, by nearest rank.
inline double percentile(std::vector<double> values, double share) {
    if (values.empty()) throw std::invalid_argument("percentile of no values");
    std::sort(values.begin(), values.end());
    // Ranks count from 1: share 0.5 of 5 values gives ceil(2.5) = 3, so index 2 below. The clamp
    // lifts rank 0 to 1, or the unsigned index would wrap.
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

inline double median(std::vector<double> values) {
    if (values.empty()) throw std::invalid_argument("median of no values");
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // With 4 values middle is 2, so elements 1 and 2 are averaged.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double mean(const std::vector<double>& values) {
    if (values.empty()) throw std::invalid_argument("mean of no values");
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// Needs at least one value, as does smallest.
inline double largest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }
inline double smallest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

}  // namespace lumbrake::bench
