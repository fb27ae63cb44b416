#pragma once

// The canonical order of the lock writers' records: by id, compared byte by byte.

#include <algorithm>
#include <vector>

namespace plumewise::core::lock {

/// Sorts records by their `id`; records with equal ids keep their order and are all kept.
template <class Entry>
void sort_by_id(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& left, const Entry& right) { return left.id < right.id; });
}

/// Whether sort_by_id would leave the records as they are.
template <class Entry>
bool is_sorted_by_id(const std::vector<Entry>& entries) {
    return std::is_sorted(entries.begin(), entries.end(),
                          [](const Entry& left, const Entry& right) { return left.id < right.id; });
}

}  // namespace plumewise::core::lock
