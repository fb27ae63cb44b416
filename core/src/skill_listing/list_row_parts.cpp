/*
 * Gathers what the project and global scopes share when they build a list row. base_row merges the
 * installed skill with its lock entry, the digest checks turn the folder's content into a state,
 * and note_problem turns a bad state into a problem text. The checks share the caller's
 * FolderDigests, which finds folders by the text installed_folder builds, so digests computed
 * ahead are found only under that same text. A ServiceError raised while digesting doesn't leave
 * these functions: it becomes a state, an absent status or a bracketed suffix.
 */
#include "skill_listing/list_row_parts.hpp"

#include "plumewise/core/managed/managed_state_checks.hpp"
#include "plumewise/core/manifest/origin_labels.hpp"
#include "plumewise/core/model/folder_listing.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/special_file.hpp"

namespace plumewise::core::skill_listing {

std::string installed_folder(const ListContext& context, std::string_view id) {
    return core::model::path_below(context.skills_dir.native(), id);
}

ListRow base_row(std::string_view id, const core::model::SkillDefinition* installed, const std::optional<LockedFacts>& locked) {
    ListRow row;
    row.id = id;
    row.installed = installed != nullptr;
    // The installed name wins, then the locked one, and the id stands in when neither exists.
    row.name = installed ? std::string_view(installed->name) : locked ? std::string_view(locked->name) : id;
    if (installed) row.description = installed->description;
    if (installed) {
        row.version = installed->version;
    } else if (locked) {
        row.version = locked->resolved.version;
    }
    // The lock comes first here, the reverse of name and version. With 1.2 installed and 1.1
    // locked, the row shows version 1.2 but the source the lock records.
    const core::model::Origin* origin = locked ? &locked->origin : installed ? &installed->origin : nullptr;
    if (origin) {
        row.source_path = core::manifest::origin_location_text(*origin);
        row.source_type = std::string(core::manifest::origin_kind_label(*origin));
    }
    if (locked) row.locked_version = locked->resolved.version;
    if (installed) row.actual_version = installed->version;
    // Only the lock can make a row mutable; without an entry this stays false, even for an
    // installed skill with an editable local origin.
    row.mutable_content = locked && locked->origin.is_editable_local();
    return row;
}

std::optional<ReconciliationState> managed_list_status(const core::managed::SharedManagedLoad& managed,
                                                       const std::string& folder, bool mutable_content,
                                                       core::model::FolderDigests& digests) {
    namespace m = core::managed;
    // A null load and a load holding another alternative both end up as nullptr, so neither gives
    // a status.
    const m::LoadedState* loaded = managed ? std::get_if<m::LoadedState>(managed.get()) : nullptr;
    if (loaded == nullptr) return std::nullopt;
    std::string digest;
    try {
        digest = digests.current(folder);
    } catch (const core::ServiceError&) {
        return std::nullopt;  // the lock's own check reports a folder that can't be read
    }
    // Tested before the allowance, so a digest that fails both reads as blocked; editable content
    // isn't exempt from it.
    if (m::find_blocked_entry_by_digest(loaded->state.blocked, digest)) return ReconciliationState::ManagedBlocked;
    if (!m::managed_entry_allowed(loaded->state, loaded->source, digest, mutable_content)) {
        return ReconciliationState::ManagedNotAllowed;
    }
    return std::nullopt;
}

ReconciliationState digest_reconciliation(const std::vector<std::string>& expected, const std::string& folder,
                                          core::model::FolderDigests& digests) {
    try {
        return digests.matches_any(expected, folder) ? ReconciliationState::Ok : ReconciliationState::ContentMismatch;
    } catch (const core::ServiceError&) {
        return ReconciliationState::IntegrityError;
    }
}

ReconciliationState integrity_check(bool mutable_content, const std::optional<std::string>& checksum,
                                    const std::string& folder, core::model::FolderDigests& digests) {
    // Must precede the checksum test: editable content without a checksum is ok, not
    // insufficient-integrity.
    if (mutable_content) return ReconciliationState::Ok;
    if (!checksum) return ReconciliationState::InsufficientIntegrity;
    return digest_reconciliation({*checksum}, folder, digests);
}

bool checks_current_digest(bool mutable_content, const std::optional<std::string>& checksum) {
    // A checksum that is_sha256_hex accepts gets no digest ahead, though integrity_check still
    // compares it.
    return !mutable_content && checksum && !core::model::is_sha256_hex(*checksum);
}

namespace {

// The refusal of an entry that is neither file, folder nor link that kept the folder from being
// digested, in brackets; nothing for any other failure.
std::string digest_refusal(const std::string& folder, core::model::FolderDigests& digests) {
    try {
        // Digested again only for the exception, since the state kept no reason; the result is
        // dropped.
        digests.current(folder);
    } catch (const core::ServiceError& error) {
        if (core::model::is_special_file_refusal(error)) return " (" + error.detail() + ")";
    }
    return "";
}

}  // namespace

void note_problem(const ListContext& context, const ListRow& row, bool counted, const std::string& folder,
                  core::model::FolderDigests& digests, std::vector<std::string>& problems) {
    if (!context.check || !counted) return;
    // Excluded rows are no problem; one entry past this point is enough for list_installed_skills
    // to set check_failure.
    if (row.reconciliation == ReconciliationState::Ok || row.reconciliation == ReconciliationState::Excluded) return;
    std::string problem = row.id + ": " + std::string(reconciliation_name(row.reconciliation));
    if (row.reconciliation == ReconciliationState::IntegrityError) problem += digest_refusal(folder, digests);
    problems.push_back(std::move(problem));
}

}  // namespace plumewise::core::skill_listing
