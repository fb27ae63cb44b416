#pragma once

// Finding the content digests that are still in the legacy form and proving each one against the
// installed content, so that it can be replaced by the current form of the same content.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core::lock {

/// The kind of record that carries a digest.
enum class RepinRecordKind { Skill, Bundle, Override, BundleHistory };

/// "skill", "bundle", "override", "bundle history".
std::string_view repin_kind_text(RepinRecordKind kind);
/// "skill", "bundle", "override", "bundle-history".
std::string_view repin_kind_json_name(RepinRecordKind kind);

/// A bundle member whose legacy digest is replaced along with its bundle's release digest.
struct RepinMemberUpdate {
    std::string id;
    std::string recorded_digest;
    std::string new_digest;

    friend bool operator==(const RepinMemberUpdate&, const RepinMemberUpdate&) = default;
};

/// What proving a legacy digest gave: exactly one of the two.
struct RepinOutcome {
    std::optional<std::string> new_digest;
    std::optional<std::string> error;

    static RepinOutcome repinned(std::string digest) { return {std::move(digest), std::nullopt}; }
    static RepinOutcome refused(std::string reason) { return {std::nullopt, std::move(reason)}; }

    friend bool operator==(const RepinOutcome&, const RepinOutcome&) = default;
};

/// One legacy digest found by planning.
struct RepinRecord {
    RepinRecordKind kind = RepinRecordKind::Skill;
    std::string id;  ///< skill, bundle or override id, or the history's release key
    std::optional<std::string> version;  ///< bundle records only
    std::filesystem::path file;          ///< the file that holds the digest
    std::string recorded_digest;         ///< for a bundle: its release digest
    std::vector<RepinMemberUpdate> member_updates;
    RepinOutcome outcome;

    bool repinnable() const { return outcome.new_digest.has_value(); }

    friend bool operator==(const RepinRecord&, const RepinRecord&) = default;
};

struct RepinPlan {
    std::vector<RepinRecord> records;
    /// Cached bundle artifacts whose own lock declares legacy digests; relative to the project
    /// root when inside it. Artifacts are immutable: they are reported, never rewritten.
    std::vector<std::filesystem::path> legacy_artifacts;
    bool written = false;

    friend bool operator==(const RepinPlan&, const RepinPlan&) = default;
};

/// The kind's text name, a blank, the id, "@" and the version when there is one, then the last
/// component of the file in parentheses: "bundle team@1.0.0 (skills.lock)".
std::string repin_record_label(const RepinRecord& record);

/// The recorded digest when it is in the legacy form (`is_sha256_hex`), else nothing.
std::optional<std::string> parse_recorded_digest(const std::optional<std::string>& recorded);

/// Proves the installed folder `skills_dir`/`id` against `legacy_digest`: its current-form digest,
/// or the reason there is none ("'{id}' is not a valid skill id", "content is not installed",
/// "installed content does not match the legacy digest", "content could not be read: {error}").
RepinOutcome recompute_installed_digest(std::string_view legacy_digest, const std::filesystem::path& skills_dir,
                                        std::string_view id);

/// A skill record, in lock order, for each entry whose resolved checksum is legacy.
std::vector<RepinRecord> check_repin_record(const std::vector<ProjectLockedSkillEntry>& skills,
                                            const std::filesystem::path& lock_file,
                                            const std::filesystem::path& skills_dir);
std::vector<RepinRecord> check_repin_record(const std::vector<GlobalLockedSkillEntry>& skills,
                                            const std::filesystem::path& lock_file,
                                            const std::filesystem::path& skills_dir);

/// The plan of `global-skills.lock`: empty without the file. Throws ServiceError Config "Failed
/// to read {path}: {error}" when the lock cannot be loaded.
RepinPlan plan_global_repin(const std::filesystem::path& lock_file, const std::filesystem::path& skills_dir);

}  // namespace plumewise::core::lock
