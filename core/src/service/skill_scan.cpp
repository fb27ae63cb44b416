#include "service/skill_scan.hpp"

#include <sys/stat.h>
#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "model/read_text_file.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/storage/skill_dir_walk.hpp"
#include "plumewise/framework/text/utf8.hpp"

namespace plumewise::core::service {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogTarget = "plumewise_core::service";

bool is_skill_file_name(const fs::path& path) {
    const fs::path name = path.filename();
    return name == kSkillFileName || name == "skill.md";
}

std::string skill_folder_name(const fs::path& skill_file) {
    const fs::path folder = skill_file.parent_path();
    if (folder.empty()) throw ServiceError::custom("SKILL.md has no parent directory");
    const std::string name = folder.filename().string();
    if (name.empty() || name == "." || name == ".." || !framework::text::is_valid_utf8(name)) {
        throw ServiceError::custom("Invalid skill directory name");
    }
    return name;
}

UtcTime to_utc(const struct statx_timestamp& stamp) {
    return UtcTime(std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec));
}

// A file system that keeps no creation time leaves the record's own.
void stamp_file_times(SkillDefinition& skill) {
    struct statx status {};
    if (::statx(AT_FDCWD, skill.skill_file.c_str(), 0, STATX_MTIME | STATX_BTIME, &status) != 0) return;
    if (status.stx_mask & STATX_MTIME) skill.updated_at = to_utc(status.stx_mtime);
    if (status.stx_mask & STATX_BTIME) skill.created_at = to_utc(status.stx_btime);
}

std::string read_skill_file(const fs::path& skill_file) {
    try {
        return read_outside_file(skill_file);
    } catch (const ServiceError& error) {
        const IoError* io = error.io_error();
        throw ServiceError::custom("Failed to read SKILL.md: " + (io ? io->message() : std::string(error.what())));
    }
}

}  // namespace

std::vector<fs::path> find_skill_files(const fs::path& skills_folder) {
    std::vector<fs::path> found;
    const auto visit = [&](const storage::SkillWalkItem& item) {
        if (const auto* failure = std::get_if<storage::SkillWalkFailure>(&item)) {
            logging::warn(kLogTarget, "Skipping unreadable skill storage entry: {}", failure->message());
            return;
        }
        const auto& entry = std::get<storage::SkillDirEntry>(item);
        if (entry.type == fs::file_type::regular && is_skill_file_name(entry.path)) found.push_back(entry.path);
    };
    fs::directory_iterator listing = storage::list_skill_dir(skills_folder);
    while (const std::optional<fs::path> entry = storage::next_skill_dir_entry(listing)) {
        storage::walk_skill_directories(*entry, visit);
    }
    std::sort(found.begin(), found.end());
    return found;
}

SkillDefinition skill_record_from_file(const fs::path& skill_file) {
    const SkillFrontmatter frontmatter = parse_skill_md(read_skill_file(skill_file));
    SkillId id = validate_skill_id(skill_folder_name(skill_file));
    const UtcTime now = utc_now();
    SkillDefinition skill{
        .id = std::move(id),
        .name = frontmatter.name,
        .description = frontmatter.description,
        .version = frontmatter.version.value_or("1.0.0"),
        .author = frontmatter.author,
        .created_at = now,
        .updated_at = now,
        .skill_file = skill_file,
        .reference_files = std::nullopt,
        .script_files = std::nullopt,
        .asset_files = std::nullopt,
        .execution_environment = std::nullopt,
        .dependencies = frontmatter.dependencies,
        .timeout = std::nullopt,
        .origin = Origin{LocalOrigin{skill_file.parent_path(), false}},
        .commit_hash = std::nullopt,
        .fetched_at = std::nullopt,
    };
    stamp_file_times(skill);
    return skill;
}

std::size_t register_skill_files(const std::vector<fs::path>& skill_files, SkillManagement& skills,
                                 std::ostream& warnings) {
    std::size_t registered = 0;
    for (const fs::path& skill_file : skill_files) {
        try {
            skills.register_skill(skill_record_from_file(skill_file));
            ++registered;
        } catch (const ServiceError& error) {
            // A shadowed duplicate is reported too, so that no skill disappears unnoticed.
            warnings << "[WARNING] Skipping invalid skill at " << skill_file.string() << ": " << error.what() << '\n';
        }
    }
    return registered;
}

}  // namespace plumewise::core::service
