#pragma once

// Records of a list found by their id as a walk from the front would find them (the first with
// that id), without walking the list again for every lookup: a plan of many skills looks each of
// them up in lists as long as itself.

#include <span>
#include <string_view>
#include <unordered_map>

namespace plumewise::foundation::containers {

/// Points into `records`, which must neither move nor change their ids while the index is used.
/// `Id` names the member that holds a record's id.
template <class Record, auto Id = &Record::id>
class IdIndex {
public:
    explicit IdIndex(std::span<const Record> records) {
        first_.reserve(records.size());
        for (const Record& record : records) first_.emplace(std::string_view(record.*Id), &record);
    }

    /// The first record with `id`, or none.
    const Record* find(std::string_view id) const {
        const auto found = first_.find(id);
        return found == first_.end() ? nullptr : found->second;
    }

private:
    std::unordered_map<std::string_view, const Record*> first_;
};

}  // namespace plumewise::foundation::containers
