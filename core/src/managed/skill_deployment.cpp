/*
 * Brings the state's skills into the target folders. For each skill it first gets a store entry
 * that matches the digest, then looks at each target: decide picks an action from the ownership
 * entry and the content present, and deploy_into carries it out. Ownership changes only after the
 * step on disk has succeeded, and the outcome collects what happened. A failed store entry skips
 * that skill in all targets; a failed placement affects one folder, and the run goes on.
 */
#include "plumewise/core/managed/skill_deployment.hpp"

#include <system_error>

#include "managed/removed_on_exit.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/managed/deployment_paths.hpp"
#include "plumewise/core/managed/managed_placement.hpp"
#include "plumewise/core/managed/store_artifact.hpp"
#include "plumewise/core/model/content_digest.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;
namespace http = foundation::http;

namespace {

constexpr std::string_view kLogTarget = "plumewise_core::managed";

std::optional<std::string> digest_of_folder(const fs::path& folder) {
    try {
        return model::content_digest_v2(folder);
    } catch (const std::exception&) {
        // A folder that can't be digested counts as one that doesn't match, so
        // reusable_store_entry quarantines it without a digest.
        return std::nullopt;
    }
}

// A store entry that no longer matches was edited (through a link of ours, most likely): the
// edit goes into the quarantine rather than away.
bool reusable_store_entry(const ApplyInput& input, const StateSkill& skill, const fs::path& entry, ApplyOutcome& outcome) {
    std::error_code error;
    // symlink_status doesn't follow links, so an entry that is itself a link isn't reused,
    // whatever it points to.
    if (!fs::is_directory(fs::symlink_status(entry, error))) return false;
    const std::optional<std::string> digest = digest_of_folder(entry);
    if (digest == skill.digest) return true;
    logging::warn(kLogTarget, "managed store entry {} no longer matches its digest; fetching it again", entry.string());
    // Records the digest found, not the one expected, and frees the entry's path for the fresh
    // copy the caller now makes.
    outcome.quarantined.push_back(move_into_quarantine(input.data_dir, entry, digest, QuarantineReason::Modified, input.now));
    return false;
}

fs::path store_downloaded(const ApplyInput& input, const RunConnection& connection, const StateSkill& skill) {
    if (!connection.clients) {
        throw ServiceError::invalid_operation("can't fetch the artifact " + skill.artifact + ": https isn't available");
    }
    // Has to be a named variable: it lives until the function ends, so the download is still there
    // while store_artifact reads it and goes away on a throw as well.
    const RemovedOnExit download(new_staging_download(input.data_dir));
    const Fetched<http::Response> fetched =
        download_managed_file(connection.clients->artifacts,
                              managed_request(connection.http, http::Method::Get, skill.artifact),
                              "the artifact " + skill.artifact, kMaxArtifactBytes, download.path());
    if (const auto* error = std::get_if<FetchError>(&fetched)) throw ServiceError::invalid_operation(error->message);
    return store_artifact(input.data_dir, skill, download.path());
}

// A link of ours whose store entry went away (into the quarantine): nothing of anyone's is there.
bool dangling_store_link(const ApplyInput& input, const fs::path& folder) {
    std::error_code error;
    // The link itself is there, but following it finds nothing.
    if (!fs::is_symlink(fs::symlink_status(folder, error)) || fs::exists(folder, error)) return false;
    const fs::path pointee = fs::read_symlink(folder, error);
    // The link's text must name something directly in the store, so a user's own dangling link
    // isn't taken for one of ours.
    return !error && pointee.parent_path() == managed_store_path(input.data_dir);
}

enum class Action { Nothing, Place, QuarantineThenPlace, Adopt, Collision };

// The reason counts only with QuarantineThenPlace; with the other actions it is just the default.
struct Decision {
    Action action = Action::Nothing;
    QuarantineReason reason = QuarantineReason::Modified;
};

// What to do with the folder `folder` of `skill` in `target`, given its present content.
Decision decide(const ApplyInput& input, const ManagedState& state, const StateSkill& skill, const OwnedEntry* owned,
                const fs::path& folder, const std::optional<std::string>& present) {
    std::error_code error;
    // A dangling link exists by this test, so one that isn't ours isn't treated as a free place.
    const bool exists = fs::exists(fs::symlink_status(folder, error));
    if (owned) {
        // Say we placed digest A and the state now wants B. B present needs nothing, A present is
        // our own old version and is replaced, and anything else, unreadable content included, was
        // changed by someone and is kept in the quarantine first.
        if (!exists || dangling_store_link(input, folder)) return {Action::Place};
        if (present == skill.digest) return {Action::Nothing};
        if (present == owned->digest) return {Action::Place};
        return {Action::QuarantineThenPlace, QuarantineReason::Modified};
    }
    if (!exists) return {Action::Place};
    // Without an ownership entry the folder is someone else's. The wanted content is adopted in
    // place, and other content is moved only if its digest is blocked or not allowed; otherwise it
    // stays, as a collision. Content without a digest can't be judged, so it stays too.
    if (present == skill.digest) return {Action::Adopt};
    if (!present) return {Action::Collision};
    const std::optional<QuarantineReason> reason = quarantine_reason_for_digest(state, *present);
    if (!reason) return {Action::Collision};
    return {Action::QuarantineThenPlace, *reason};
}

void place(const ApplyInput& input, const StateSkill& skill, const fs::path& entry, const fs::path& target,
           Ownership& ownership, ApplyOutcome& outcome) {
    const fs::path folder = target / skill.id;
    try {
        // Placing comes first: if it throws, neither ownership nor the deployed list claims a
        // folder that isn't there.
        const OwnershipMode mode = place_managed_skill(input, entry, target, skill.id);
        upsert_owned_entry(ownership, {.target = target, .id = skill.id, .digest = skill.digest, .mode = mode});
        outcome.deployed.push_back({.path = folder, .id = skill.id, .digest = skill.digest});
    } catch (const ServiceError& error) {
        record_failure(outcome, folder.string(), error);
    }
}

void deploy_into(const ApplyInput& input, const ManagedState& state, const StateSkill& skill, const fs::path& entry,
                 const fs::path& target, Ownership& ownership, ApplyOutcome& outcome) {
    const fs::path folder = target / skill.id;
    const std::optional<std::string> present = installed_folder_digest(folder);
    const OwnedEntry* owned = find_owned_entry(ownership, target, skill.id);
    const Decision decision = decide(input, state, skill, owned, folder, present);
    switch (decision.action) {
        case Action::Nothing:
            // decide gives Nothing only for an owned folder, so the pointer isn't null here. The
            // digests differ when the wanted content is already in place under an older entry;
            // just the entry is brought up to date, and its mode stays.
            if (owned->digest != skill.digest) {
                OwnedEntry updated = *owned;
                updated.digest = skill.digest;
                upsert_owned_entry(ownership, std::move(updated));
            }
            return;
        case Action::Adopt:
            upsert_owned_entry(ownership, {.target = target, .id = skill.id, .digest = skill.digest, .mode = OwnershipMode::Adopted});
            outcome.adopted.push_back({.path = folder, .id = skill.id, .digest = skill.digest});
            return;
        case Action::Collision:
            outcome.collisions.push_back(folder);
            return;
        case Action::QuarantineThenPlace:
            // If the move fails, the old content is still in the folder, and placing now could
            // destroy it.
            if (!quarantine_and_record(input, outcome, folder, present, decision.reason)) return;
            break;
        case Action::Place:
            break;
    }
    place(input, skill, entry, target, ownership, outcome);
}

}  // namespace

fs::path prepare_store_entry(const ApplyInput& input, const RunConnection& connection, const StateSkill& skill,
                             ApplyOutcome& outcome) {
    const fs::path entry = store_entry_path(input.data_dir, skill.digest);
    if (reusable_store_entry(input, skill, entry, outcome)) return entry;
    // An artifact with a scheme is downloaded. Anything else is a file path, which makes sense
    // only when the state itself came from a file.
    if (skill.artifact.find("://") != std::string::npos) return store_downloaded(input, connection, skill);
    const fs::path* source = input.source.path();
    if (!source) throw ServiceError::invalid_operation("the artifact " + skill.artifact + " isn't an https:// URL");
    const fs::path archive(skill.artifact);
    // A relative artifact starts from the state file's folder: with /srv/m/state.json,
    // skills/a.zip means /srv/m/skills/a.zip.
    return store_artifact(input.data_dir, skill, archive.is_absolute() ? archive : source->parent_path() / archive);
}

void deploy_state_skills(const ApplyInput& input, const ManagedState& state, const RunConnection& connection,
                         const std::vector<AgentTarget>& targets, Ownership& ownership, ApplyOutcome& outcome) {
    for (const StateSkill& skill : state.skills) {
        fs::path entry;
        try {
            entry = prepare_store_entry(input, connection, skill, outcome);
        } catch (const ServiceError& error) {
            record_failure(outcome, skill.id, error);
            continue;
        }
        for (const AgentTarget& target : targets) deploy_into(input, state, skill, entry, target.folder, ownership, outcome);
    }
}

}  // namespace plumewise::core::managed
