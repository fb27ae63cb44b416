/*
 * Lists the top folder in full, then takes its entries one by one: a regular file is judged by its
 * name, and a directory is handed to collect for a walk of its own. A failure in the top listing
 * throws before any entry is examined, while failures further down become warnings or skipped
 * roots, so the returned list may lack unreadable entries.
 */
#include "index/log_targets.hpp"
#include "index/skill_file_walk.hpp"

#include <system_error>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/storage/skill_dir_walk.hpp"

namespace plumewise::core::index {

namespace fs = std::filesystem;

namespace {

bool is_index_skill_file(const model::ListedEntry& entry) {
    return entry.type == fs::file_type::regular && entry.name == model::kSkillFileName;
}

void collect(const fs::path& root, std::vector<fs::path>& found) {
    storage::visit_skill_files(
        storage::walk_every_entry(root),
        [&](const storage::SkillWalkItem& item) {
            if (const auto* failure = std::get_if<storage::SkillWalkFailure>(&item)) {
                logging::warn(kLogTarget, "Skipping unreadable skill storage entry: {}: {}", failure->path.string(),
                              failure->error.message());
            } else if (const auto& entry = std::get<storage::SkillDirEntry>(item); entry.path != root) {
                found.push_back(entry.path);
            }
        },
        is_index_skill_file);
}

}  // namespace

std::vector<fs::path> find_index_skill_files(const fs::path& directory) {
    std::vector<fs::path> roots;
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    // A folder that cannot be listed is not an empty one: its skills are still there.
    model::throw_if_failed(error);
    // The header has no step because ++ would throw the iterator's own filesystem_error. A failed
    // increment leaves the end iterator, so without the check after it a listing cut short would
    // pass for a complete one.
    for (const fs::directory_iterator end; entries != end;) {
        roots.push_back(entries->path());
        entries.increment(error);
        model::throw_if_failed(error);
    }

    std::vector<fs::path> found;
    for (const fs::path& root : roots) {
        // A top-level link is followed; one whose target cannot be read is left out.
        const fs::file_status status = fs::status(root, error);
        if (error) continue;
        if (status.type() == fs::file_type::regular) {
            // The name tested is the entry's own: a link SKILL.md to notes.md counts, a link
            // notes.md to SKILL.md does not.
            if (root.filename() == model::kSkillFileName) found.push_back(root);
        } else if (status.type() == fs::file_type::directory) {
            collect(root, found);
        }
    }
    return found;
}

}  // namespace plumewise::core::index
