#pragma once

// What a change reports about one skill (or bundle) it planned or made: the record of every
// lifecycle command's targets, from `skill add` to `project install`.

#include <optional>
#include <string>
#include <vector>

namespace plumewise::core::project_apply {

struct LifecycleTarget {
    std::string id;
    std::string outcome;
    std::optional<std::string> current_revision;
    std::optional<std::string> target_revision;
    std::vector<std::string> changes;
    std::vector<std::string> retained;

    /// An add or update target: "changed" exactly when it has changes.
    static LifecycleTarget changed_by(std::string id, std::optional<std::string> current_revision,
                                      std::optional<std::string> target_revision, std::vector<std::string> changes);
};

}  // namespace plumewise::core::project_apply
