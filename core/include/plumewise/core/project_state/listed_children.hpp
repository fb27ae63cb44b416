#pragma once

// Many entries of one folder looked at in one go: a journal or a check of hundreds of skill
// folders in a skills folder that holds few of them lists that folder once, at the first look,
// instead of asking after each, and asks the file system only about the names the listing holds.
// A folder that does not list in one short look (more entries than the asking calls for, or a
// listing that failed) is asked about entry by entry.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>

namespace plumewise::core::project_state {

class ListedChildren {
public:
    /// For about `asked` entries of `folder`; nothing is read yet.
    ListedChildren(const std::filesystem::path& folder, std::size_t asked);

    /// own_file_type(path); none, without a look of its own, for an entry of the folder that the
    /// folder's listing does not hold.
    std::optional<std::filesystem::file_type> own_file_type(const std::filesystem::path& path);

    /// Something stands at `path`, a dangling link included; an entry that cannot be looked at
    /// counts as standing there.
    bool occupied(const std::filesystem::path& path);

private:
    /// Whether the listing tells that nothing stands at `path`.
    bool surely_absent(const std::filesystem::path& path);
    void list();

    std::filesystem::path folder_;
    std::string prefix_;  ///< the folder's path with a separator after it
    std::size_t most_;
    bool listed_ = false;
    std::optional<std::unordered_set<std::string>> names_;  ///< none: ask entry by entry
};

}  // namespace plumewise::core::project_state
