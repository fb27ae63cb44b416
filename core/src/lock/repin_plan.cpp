/*
 * Finds lock entries that still record a legacy digest and works out a replacement from the
 * installed content, without writing anything. plan_global_repin loads the global lock and passes
 * its entries to check_repin_record, whose two overloads share one template for project and global
 * entries. Each legacy digest goes through recompute_installed_digest, which answers with a new
 * digest or with the reason for refusing. The records carry the lock file's path, so that
 * rewrite_lock_digests can later apply the plan.
 */
#include "plumewise/core/lock/repin_plan.hpp"

#include <system_error>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/skill_id.hpp"

namespace plumewise::core::lock {

namespace fs = std::filesystem;

namespace {

// Works for both entry types because it touches only `id` and `resolved.checksum`, which they have
// in common.
template <typename Entry>
std::vector<RepinRecord> skill_records(const std::vector<Entry>& skills, const fs::path& lock_file,
                                       const fs::path& skills_dir) {
    std::vector<RepinRecord> records;
    for (const Entry& entry : skills) {
        const std::optional<std::string> legacy = parse_recorded_digest(entry.resolved.checksum);
        // An entry with no checksum, or with one that is not a bare SHA-256 hex string, gets no
        // record at all. That differs from a refusal, which stays in the plan with its reason.
        if (!legacy) continue;
        records.push_back({.kind = RepinRecordKind::Skill,
                           .id = entry.id,
                           .file = lock_file,
                           .recorded_digest = *legacy,
                           .outcome = recompute_installed_digest(*legacy, skills_dir, entry.id)});
    }
    return records;
}

}  // namespace

std::string_view repin_kind_text(RepinRecordKind kind) {
    switch (kind) {
        case RepinRecordKind::Skill: return "skill";
        case RepinRecordKind::Bundle: return "bundle";
        case RepinRecordKind::Override: return "override";
        case RepinRecordKind::BundleHistory: return "bundle history";
    }
    // Reached only for a value outside the listed enumerators; a new kind needs its own case
    // above.
    return "";
}

std::string_view repin_kind_json_name(RepinRecordKind kind) {
    return kind == RepinRecordKind::BundleHistory ? "bundle-history" : repin_kind_text(kind);
}

std::string repin_record_label(const RepinRecord& record) {
    std::string label = std::string(repin_kind_text(record.kind)) + " " + record.id;
    if (record.version) label += "@" + *record.version;
    return label + " (" + record.file.filename().string() + ")";
}

std::optional<std::string> parse_recorded_digest(const std::optional<std::string>& recorded) {
    if (recorded && model::is_sha256_hex(*recorded)) return recorded;
    return std::nullopt;
}

RepinOutcome recompute_installed_digest(std::string_view legacy_digest, const fs::path& skills_dir,
                                        std::string_view id) {
    // The id is validated before it becomes part of a path, since joining one that holds `..` or
    // starts with a slash could lead out of `skills_dir`.
    try {
        model::validate_skill_id(std::string(id));
    } catch (const ServiceError&) {
        return RepinOutcome::refused("'" + std::string(id) + "' is not a valid skill id");
    }
    const fs::path folder = skills_dir / std::string(id);
    std::error_code error;
    // With the error code overload a folder that cannot be examined counts as not installed
    // instead of throwing.
    if (!fs::is_directory(folder, error)) return RepinOutcome::refused("content is not installed");
    try {
        // The new digest is computed only after the content has been shown to match the old one.
        // Without this step, content edited since it was locked would be recorded as if it were
        // what the lock had described.
        if (model::legacy_content_digest(folder) != legacy_digest) {
            return RepinOutcome::refused("installed content does not match the legacy digest");
        }
        return RepinOutcome::repinned(model::content_digest_v2(folder));
    } catch (const ServiceError& failure) {
        return RepinOutcome::refused(std::string("content could not be read: ") + failure.what());
    }
}

std::vector<RepinRecord> check_repin_record(const std::vector<ProjectLockedSkillEntry>& skills,
                                            const fs::path& lock_file, const fs::path& skills_dir) {
    return skill_records(skills, lock_file, skills_dir);
}

std::vector<RepinRecord> check_repin_record(const std::vector<GlobalLockedSkillEntry>& skills,
                                            const fs::path& lock_file, const fs::path& skills_dir) {
    return skill_records(skills, lock_file, skills_dir);
}

RepinPlan plan_global_repin(const fs::path& lock_file, const fs::path& skills_dir) {
    std::error_code error;
    // A missing lock file gives an empty plan, not an error. A file that exists but fails to load
    // does throw, with its path in the message.
    if (!fs::exists(lock_file, error)) return {};
    const GlobalLock lock =
        with_context("Failed to read " + lock_file.string() + ": ", [&] { return GlobalLock::load(lock_file); });
    return RepinPlan{.records = check_repin_record(lock.skills, lock_file, skills_dir)};
}

}  // namespace plumewise::core::lock
