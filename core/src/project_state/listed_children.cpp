#include "plumewise/core/project_state/listed_children.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "plumewise/core/project_state/managed_entry.hpp"
#include "plumewise/foundation/files/folder_entries.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"

namespace plumewise::core::project_state {

namespace fs = std::filesystem;

namespace {

// Beyond the entries asked about, a folder may hold a few of its own (the writer lease's lock file
// among them) and still be listed; a fuller one costs more to list than to ask about.
constexpr std::size_t kSpareEntries = 64;

}  // namespace

ListedChildren::ListedChildren(const fs::path& folder, std::size_t asked)
    : folder_(folder), prefix_(folder.native()), most_(asked * 2 + kSpareEntries) {
    if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
}

void ListedChildren::list() {
    listed_ = true;
    const foundation::files::UniqueFd fd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        // As a look at one of its entries would tell: nothing there. Any other failure is left to
        // those looks, which report it as they always did.
        if (errno == ENOENT || errno == ENOTDIR) names_.emplace();
        return;
    }
    std::vector<foundation::files::FolderEntry> entries;
    if (foundation::files::read_folder_entries(fd.get(), entries, most_) || entries.size() > most_) return;
    names_.emplace();
    for (foundation::files::FolderEntry& entry : entries) names_->insert(std::move(entry.name));
}

bool ListedChildren::surely_absent(const fs::path& path) {
    const std::string_view native = path.native();
    if (!native.starts_with(prefix_)) return false;
    const std::string_view name = native.substr(prefix_.size());
    // Only the folder's own entries: a deeper path, or one that leaves the folder, is looked at.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return false;
    if (!listed_) list();
    return names_ && !names_->contains(std::string(name));
}

std::optional<fs::file_type> ListedChildren::own_file_type(const fs::path& path) {
    if (surely_absent(path)) return std::nullopt;
    return project_state::own_file_type(path);
}

bool ListedChildren::occupied(const fs::path& path) {
    if (surely_absent(path)) return false;
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

}  // namespace plumewise::core::project_state
