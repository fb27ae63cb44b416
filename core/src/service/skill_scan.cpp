#include "service/log_targets.hpp"
#include "service/skill_scan.hpp"

#include <sys/stat.h>
#include <fcntl.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/manifest/skill_identity.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/scoped_skill_path.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/runtime/parallel_indices.hpp"
#include "plumewise/core/storage/skill_dir_walk.hpp"
#include "plumewise/foundation/text/utf8.hpp"
#include "service/signed_skill_facts.hpp"

namespace plumewise::core::service {
namespace fs = std::filesystem;
namespace {

bool is_skill_file_name(std::string_view name) { return name == model::kSkillFileName || name == "skill.md"; }

std::string skill_folder_name(const fs::path& skill_file) {
    const fs::path folder = skill_file.parent_path();
    if (folder.empty()) throw ServiceError::custom("SKILL.md has no parent directory");
    const std::string name = folder.filename().string();
    if (name.empty() || name == "." || name == ".." || !foundation::text::is_valid_utf8(name)) {
        throw ServiceError::custom("Invalid skill directory name");
    }
    return name;
}

// The folder's own name is checked first, so that a bad name reads as one.
model::SkillId validated_id(const fs::path& skill_file, const std::string& id_text) {
    skill_folder_name(skill_file);
    return model::validate_skill_id(id_text);
}

time::UtcTime to_utc(const struct statx_timestamp& stamp) {
    return time::UtcTime(std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec));
}

// A file system that keeps no creation time leaves the record's own.
void stamp_file_times(model::SkillDefinition& skill, const model::ListedFolder* listed) {
    const model::ListedEntry* listed_file = listed ? model::find_entry(*listed, skill.skill_file.filename().native()) : nullptr;
    if (listed_file && listed_file->stat) {
        skill.updated_at = time::UtcTime(std::chrono::nanoseconds(listed_file->stat->signature.mtime_ns));
        if (listed_file->stat->born_ns) skill.created_at = time::UtcTime(std::chrono::nanoseconds(*listed_file->stat->born_ns));
        return;
    }
    struct statx status {};
    if (::statx(AT_FDCWD, skill.skill_file.c_str(), 0, STATX_MTIME | STATX_BTIME, &status) != 0) return;
    if (status.stx_mask & STATX_MTIME) skill.updated_at = to_utc(status.stx_mtime);
    if (status.stx_mask & STATX_BTIME) skill.created_at = to_utc(status.stx_btime);
}

std::string read_skill_file(const fs::path& skill_file) {
    try {
        return model::read_outside_file(skill_file);
    } catch (const ServiceError& error) {
        const IoError* io = error.io_error();
        throw ServiceError::custom("Failed to read SKILL.md: " + (io ? io->message() : std::string(error.what())));
    }
}

// Sorts as fs::path compares (component by component) at the cost of one string comparison:
// with the separator as the lowest byte, comparing whole paths as bytes gives the same order.
void sort_in_path_order(std::vector<fs::path>& paths) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index) {
        std::string key = paths[index].native();
        std::replace(key.begin(), key.end(), '/', '\0');
        keys.emplace_back(std::move(key), index);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<fs::path> sorted;
    sorted.reserve(paths.size());
    for (const auto& [key, index] : keys) sorted.push_back(std::move(paths[index]));
    paths = std::move(sorted);
}

}  // namespace

std::vector<fs::path> find_skill_files(const fs::path& skills_folder, model::FolderListings* listings,
                                       const std::function<const model::SignatureRecord*()>& record) {
    const std::vector<storage::SkillDirEntry> entries = storage::list_skill_dir_entries(skills_folder);
    const model::SignatureRecord* recorded = listings ? record() : nullptr;  // stats only serve listings

    // The skill folders are walked side by side; what each walk met is then taken in listing
    // order, so the warnings come out as one walk after another would give them.
    struct Walked {
        std::vector<storage::SkillWalkItem> kept;  // the failures and the skill files
        std::optional<model::ListedFolder> listing;
        std::exception_ptr failure;
    };
    std::vector<Walked> walked(entries.size());
    runtime::run_indices_in_parallel(entries.size(), runtime::parallel_helper_count(), [&](std::size_t index) {
        try {
            // The scan's listing serves the registration and the digests: each file is looked at once.
            std::optional<storage::SkillFolderWalk> recorded_walk;
            if (recorded) {
                recorded->read(entries[index].path.native(), [&](const model::SignedDigest& known) {
                    recorded_walk.emplace(storage::walk_skill_folder(entries[index], known.signatures));
                });
            }
            storage::SkillFolderWalk walk =
                recorded_walk ? std::move(*recorded_walk)
                              : storage::walk_skill_folder(entries[index], listings ? model::FileStats::Take : model::FileStats::Skip);
            const auto is_skill_file = [](const model::ListedEntry& entry) {
                return entry.type == fs::file_type::regular && is_skill_file_name(entry.name);
            };
            // The root comes whatever it is; the failures and the skill files are kept.
            storage::visit_skill_files(
                walk,
                [&](const storage::SkillWalkItem& item) {
                    const auto* entry = std::get_if<storage::SkillDirEntry>(&item);
                    if (!entry || (entry->type == fs::file_type::regular && is_skill_file_name(entry->path.filename().native()))) {
                        walked[index].kept.push_back(item);
                    }
                },
                is_skill_file);
            if (listings) walked[index].listing = std::move(walk.listing);
        } catch (...) {
            walked[index].failure = std::current_exception();
        }
    });
    std::vector<fs::path> found;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        Walked& walk = walked[index];
        for (storage::SkillWalkItem& item : walk.kept) {
            if (const auto* failure = std::get_if<storage::SkillWalkFailure>(&item)) {
                logging::warn(kServiceLog, "Skipping unreadable skill storage entry: {}", failure->message());
            } else {
                found.push_back(std::move(std::get<storage::SkillDirEntry>(item).path));
            }
        }
        if (walk.failure) std::rethrow_exception(walk.failure);
        if (walk.listing) listings->emplace(entries[index].path.native(), std::move(*walk.listing));
    }
    sort_in_path_order(found);
    return found;
}

model::SkillDefinition skill_record_from_file(const fs::path& skill_file, const std::string& id_text,
                                              model::SignatureRecord* parses, const model::ListedFolder* listed) {
    // A reading checks the folder's name between the front matter and the skill-level manifest,
    // which decides the warning of a folder wrong in both; a recorded reading was of a folder of
    // the same name that passed, and checks it after.
    std::optional<model::SkillId> id;
    SkillFileFacts facts = signed_skill_facts(parses, skill_file, [&] {
        const model::SkillFrontmatter frontmatter = model::parse_skill_md(read_skill_file(skill_file));
        if (!id) id.emplace(validated_id(skill_file, id_text));
        // The same reading that recorded the version in the lock, so the two agree.
        manifest::SkillLevelFacts level = manifest::skill_level_facts(skill_file.parent_path(), frontmatter);
        return SkillFileFacts{.name = frontmatter.name,
                              .description = frontmatter.description,
                              .version = std::move(level.version),
                              .author = frontmatter.author,
                              .dependencies = std::move(level.dependencies)};
    }, listed);
    if (!id) id.emplace(validated_id(skill_file, id_text));
    const time::UtcTime now = time::utc_now();
    model::SkillDefinition skill{
        .id = std::move(*id),
        .name = std::move(facts.name),
        .description = std::move(facts.description),
        .version = std::move(facts.version),
        .author = std::move(facts.author),
        .created_at = now,
        .updated_at = now,
        .skill_file = skill_file,
        .reference_files = std::nullopt,
        .script_files = std::nullopt,
        .asset_files = std::nullopt,
        .execution_environment = std::nullopt,
        .dependencies = std::move(facts.dependencies),
        .timeout = std::nullopt,
        .origin = model::Origin{model::LocalOrigin{skill_file.parent_path(), false}},
        .commit_hash = std::nullopt,
        .fetched_at = std::nullopt,
    };
    stamp_file_times(skill, listed);
    return skill;
}

std::size_t register_skill_files(const fs::path& skills_folder, const std::vector<fs::path>& skill_files, SkillManagement& skills,
                                 std::ostream& warnings, model::SignatureRecord* parses,
                                 const model::FolderListings* listings) {
    // The files are read and parsed side by side, then registered in order.
    using Record = std::variant<model::SkillDefinition, ServiceError, std::exception_ptr>;
    std::vector<std::optional<Record>> records(skill_files.size());
    const model::SkillFolders skill_folders(skill_files);
    runtime::run_indices_in_parallel(skill_files.size(), runtime::parallel_helper_count(), [&](std::size_t index) {
        try {
            const model::ListedFolder* listed =
                listings ? model::find_listed_folder(*listings, model::parent_text(skill_files[index].native())) : nullptr;
            records[index].emplace(skill_record_from_file(
                skill_files[index], model::skill_id_text_of_file(skills_folder, skill_files[index], skill_folders), parses, listed));
        } catch (const ServiceError& error) {
            records[index].emplace(error);
        } catch (...) {
            records[index].emplace(std::current_exception());
        }
    });
    skills.make_room(skill_files.size());
    std::size_t registered = 0;
    for (std::size_t index = 0; index < skill_files.size(); ++index) {
        Record& record = *records[index];
        if (auto* other = std::get_if<std::exception_ptr>(&record)) std::rethrow_exception(*other);
        try {
            if (const auto* error = std::get_if<ServiceError>(&record)) throw *error;
            skills.register_skill(std::move(std::get<model::SkillDefinition>(record)));
            ++registered;
        } catch (const ServiceError& error) {
            // A shadowed duplicate is reported too, so that no skill disappears unnoticed.
            warnings << "[WARNING] Skipping invalid skill at " << skill_files[index].string() << ": " << error.what()
                     << '\n';
        }
    }
    return registered;
}

}  // namespace plumewise::core::service
