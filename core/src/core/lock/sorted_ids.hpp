#pragma once

// The canonical orders of the lock writers: identifiers compared byte by byte (std::string's
// comparison), never by locale.

#include <algorithm>
#include <string>
#include <vector>

namespace plumewise::core {

/// Sorts the texts and drops repeated values.
inline void sort_unique(std::vector<std::string>& texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

/// The texts in byte order without repeats.
inline std::vector<std::string> sorted_unique_strings(std::vector<std::string> texts) {
    sort_unique(texts);
    return texts;
}

/// Sorts records by their `id`; records with equal ids keep their order and are all kept.
template <class Entry>
void sort_by_id(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& left, const Entry& right) { return left.id < right.id; });
}

}  // namespace plumewise::core
