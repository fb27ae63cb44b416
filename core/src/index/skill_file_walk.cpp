#include "index/log_targets.hpp"
#include "index/skill_file_walk.hpp"

#include <system_error>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/skill_md.hpp"

namespace plumewise::core::index {

namespace fs = std::filesystem;

namespace {

void skip_unreadable(const fs::path& path, const std::error_code& error) {
    logging::warn(kLogTarget, "Skipping unreadable skill storage entry: {}: {}", path.string(), error.message());
}

void collect(const fs::path& path, fs::file_type type, std::vector<fs::path>& found) {
    if (type == fs::file_type::regular) {
        if (path.filename() == model::kSkillFileName) found.push_back(path);
        return;
    }
    if (type != fs::file_type::directory) return;
    std::error_code error;
    fs::directory_iterator entries(path, error);
    if (error) return skip_unreadable(path, error);
    for (const fs::directory_iterator end; entries != end;) {
        const fs::file_status status = entries->symlink_status(error);
        if (error) {
            skip_unreadable(entries->path(), error);
        } else {
            collect(entries->path(), status.type(), found);
        }
        entries.increment(error);
        if (error) return skip_unreadable(path, error);
    }
}

}  // namespace

std::vector<fs::path> find_index_skill_files(const fs::path& directory) {
    std::vector<fs::path> roots;
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    // A folder that cannot be listed is not an empty one: its skills are still there.
    model::throw_if_failed(error);
    for (const fs::directory_iterator end; entries != end;) {
        roots.push_back(entries->path());
        entries.increment(error);
        model::throw_if_failed(error);
    }

    std::vector<fs::path> found;
    for (const fs::path& root : roots) {
        // A top-level link is followed; one whose target cannot be read is left out.
        const fs::file_status status = fs::status(root, error);
        if (!error) collect(root, status.type(), found);
    }
    return found;
}

}  // namespace plumewise::core::index
