#pragma once

// `skill list`'s rows: one per skill identifier the project (or the user's global skills) knows
// of, each with its presence flags, owners and reconciliation state, and the problems a check
// reports. The command line renders them.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::skill_listing {

/// How a listed skill stands against what the manifest, the lock and the managed state expect.
enum class ReconciliationState {
    ManagedBlocked,
    ManagedNotAllowed,
    Ok,
    Excluded,
    MissingLock,
    MissingContent,
    IntentMismatch,
    RevisionMismatch,
    ContentMismatch,
    IntegrityError,
    InsufficientIntegrity,
    OwnershipConflict,
    Extraneous,
};

/// The word of a state, written so in every format: "managed-blocked", ..., "extraneous".
std::string_view reconciliation_name(ReconciliationState state);

/// One listed skill, its fields in the order the JSON form writes them.
struct ListRow {
    std::string id;
    std::string name;
    std::string description = "-";
    std::optional<std::string> version;
    bool in_manifest = false;
    bool in_lock = false;
    bool installed = false;
    std::optional<std::string> source_path;
    std::optional<std::string> source_type;
    bool missing_from_folder = false;
    bool missing_from_lock = false;
    bool missing_from_manifest = false;
    std::optional<std::string> desired_constraint;
    std::optional<std::string> locked_version;
    std::optional<std::string> actual_version;
    ReconciliationState reconciliation = ReconciliationState::Ok;
    std::vector<std::string> owners;
    std::vector<std::string> groups;
    bool mutable_content = false;  ///< `mutable`: an editable local skill
    bool override_active = false;
    bool extraneous = false;

    bool operator==(const ListRow&) const = default;
};

struct SkillListRequest {
    bool global = false;                   ///< the user's global skills instead of the project's
    bool check = false;                    ///< collect the problems
    std::optional<std::vector<std::string>> only;     ///< `--only` groups
    std::optional<std::vector<std::string>> without;  ///< `--without` groups
    std::filesystem::path current_directory;          ///< where the project is looked for
    /// The scope's service, opened while the project's inputs are read aside; the caller's checks
    /// that come after the service's start go in it, so that their failures keep their turn.
    std::function<std::shared_ptr<service::PlumewiseService>()> open_service;
};

struct SkillListOutcome {
    std::vector<ListRow> rows;  ///< in identifier order
    /// With a check that found problems: "Installed skills differ from skills.lock: {id}: {state};
    /// ...; run `plumewise project install`" (the managed and the global forms without the hint).
    std::optional<std::string> check_failure;
};

/// The rows of the scope's skills. Throws the manifest's reading errors after "Failed to load
/// skill-project.toml: "; ServiceError Config "Failed to load skills.lock: ...", "Failed to parse
/// dependencies: ...", "Failed to resolve global lock: ...", "Failed to load global lock: ...";
/// RequestRefusal "Unknown group '{group}'" for a filter group nothing declares; and what
/// `open_service` throws.
SkillListOutcome list_installed_skills(const SkillListRequest& request);

}  // namespace plumewise::core::skill_listing
