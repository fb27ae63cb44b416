#pragma once

// Canonical orders: values compared with their own operator< (texts byte by byte, paths
// component by component), never by locale.

#include <algorithm>
#include <vector>

namespace plumewise::foundation::containers {

/// Sorts the values and drops repeated ones.
template <class T>
void sort_unique(std::vector<T>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

/// Whether sort_unique would leave the values as they are.
template <class T>
bool is_sorted_unique(const std::vector<T>& values) {
    return std::adjacent_find(values.begin(), values.end(), [](const T& a, const T& b) { return !(a < b); }) == values.end();
}

/// The values in order without repeats.
template <class T>
std::vector<T> sorted_unique(std::vector<T> values) {
    sort_unique(values);
    return values;
}

}  // namespace plumewise::foundation::containers
