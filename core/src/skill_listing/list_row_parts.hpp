#pragma once

// The parts of a `skill list` row that the project and the global scope fill alike.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "skill_listing/list_rows.hpp"
#include "plumewise/core/lock/resolved.hpp"

namespace plumewise::core::skill_listing {

/// What the lock records of one skill, in either scope.
struct LockedFacts {
    const std::string& name;
    const core::model::Origin& origin;
    const core::lock::Resolved& resolved;
};

/// The text of the path of skill `id`'s folder (`skills_dir / id`): the digests find folders by it.
std::string installed_folder(const ListContext& context, std::string_view id);

/// A row with the identity, version and source fields taken from the installed skill and the
/// lock entry (either may be absent); the flags and the state are left to the scope.
ListRow base_row(std::string_view id, const core::model::SkillDefinition* installed, const std::optional<LockedFacts>& locked);

/// The status a usable managed state gives the installed folder: `managed-blocked` for a blocked
/// digest, `managed-not-allowed` for content it doesn't allow; none otherwise, for a folder that
/// can't be digested, and under any other context.
std::optional<ReconciliationState> managed_list_status(const core::managed::SharedManagedLoad& managed,
                                                       const std::string& folder, bool mutable_content,
                                                       core::model::FolderDigests& digests);

/// `ok` when the folder matches one of `expected`, `content-mismatch` when none, and
/// `integrity-error` when the folder cannot be digested (missing or unreadable included).
ReconciliationState digest_reconciliation(const std::vector<std::string>& expected, const std::string& folder,
                                          core::model::FolderDigests& digests);

/// The integrity check of a locked skill: `ok` for editable content, `insufficient-integrity`
/// without a recorded digest, else digest_reconciliation against that digest.
ReconciliationState integrity_check(bool mutable_content, const std::optional<std::string>& checksum,
                                    const std::string& folder, core::model::FolderDigests& digests);

/// Whether a locked skill's integrity check compares its folder with a current-form digest: such
/// folders are digested side by side before the rows are built.
bool checks_current_digest(bool mutable_content, const std::optional<std::string>& checksum);

/// Records "{id}: {state}" when `--check` is on and the row needs reconciliation; a folder whose
/// digest was refused for a FIFO, device or socket in it has the refusal after it in brackets.
void note_problem(const ListContext& context, const ListRow& row, bool counted, const std::string& folder,
                  core::model::FolderDigests& digests, std::vector<std::string>& problems);

}  // namespace plumewise::core::skill_listing
