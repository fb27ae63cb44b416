/*
 * Carries out a managed apply run under an exclusive lock and prepares enrollments under the same
 * lock. run_locked does the work in a fixed order: clear staging, check the enrollment, obtain a
 * state, set up hooks and timer, bring the skill folders in line, then report and save the
 * outcome. One ApplyOutcome goes through these steps and gathers their results. The enrollment is
 * saved as soon as a state is accepted, the ownership list after the folder work. When the lock is
 * taken, run_managed_apply returns nullopt and prepare_enrollment returns false.
 */
#include "plumewise/core/managed/managed_apply_run.hpp"

#include <algorithm>
#include <system_error>

#include "plumewise/core/managed/agent_targets.hpp"
#include "plumewise/core/managed/credential_header.hpp"
#include "plumewise/core/managed/deployment_paths.hpp"
#include "plumewise/core/managed/hook_and_timer_step.hpp"
#include "plumewise/core/managed/managed_cleanup.hpp"
#include "plumewise/core/managed/managed_links.hpp"
#include "plumewise/core/managed/report_building.hpp"
#include "plumewise/core/managed/report_delivery.hpp"
#include "plumewise/core/managed/skill_deployment.hpp"
#include "plumewise/core/managed/state_acceptance.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/foundation/files/sorted_listing.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;

namespace {

// A killed run's staging items are never read again; the lock says no run is using them now.
void clear_staging(const fs::path& data_dir) {
    // The listing error isn't looked at, so a staging folder that can't be listed doesn't stop the
    // run.
    std::error_code error;
    for (const fs::directory_entry& item : foundation::files::sorted_entries(staging_folder_path(data_dir), error)) {
        try {
            project_state::remove_path_no_follow(item.path());
        } catch (const ServiceError&) {
            // What can't go now is tried again by the next run.
        }
    }
}

// Gives the stored enrollment, or a new one if there is none and the input asks to enroll. A
// stored enrollment for another source throws even when enrolling is asked for; prepare_enrollment
// is what replaces it.
Enrollment checked_enrollment(const ApplyInput& input, ApplyOutcome& outcome) {
    std::optional<Enrollment> enrollment = deserialize_enrollment(enrollment_json_path(input.data_dir));
    if (!enrollment) {
        if (!input.enroll) throw ServiceError::invalid_operation("this user isn't enrolled; run `plumewise managed enroll`");
        outcome.enrolled_now = true;
        // Exists only in memory so far. run_locked saves it after a state was obtained, so if that
        // step throws, the user isn't left enrolled.
        return new_enrollment(input);
    }
    if (!source_matches(input.source, enrollment->source)) {
        throw ServiceError::invalid_operation("this user is enrolled with " + enrollment->source +
                                              ", but the configured source is " + source_display(input.source) +
                                              "; run `plumewise managed enroll` again");
    }
    return *enrollment;
}

// The credential, the clients and the state the run works with.
ManagedState obtain_state(const ApplyInput& input, const Enrollment& enrollment, RunConnection& connection,
                          ApplyOutcome& outcome) {
    const RunCredential credential = obtain_credential_header(input);
    // A failed credential doesn't end the run here; the problem is noted and handed to the fetch.
    if (credential.problem) {
        outcome.state_problem = credential.problem;
        outcome.sign_in_needed = true;
    }
    connection.clients = connect_managed_run(input, outcome);
    connection.http = {.source = input.source, .credential = credential.header};
    const Fetched<std::string> fetched = fetch_managed_state(input, connection, credential.problem);
    if (const auto* error = std::get_if<FetchError>(&fetched); error && error->sign_in) outcome.sign_in_needed = true;
    AcceptedState accepted = accept_managed_state(input, enrollment.acceptance, fetched);
    // Replaces an earlier credential problem only when accepting the state brought up one of its
    // own.
    if (accepted.problem) outcome.state_problem = accepted.problem;
    return std::move(accepted.state);
}

void raise_acceptance(AcceptanceRecord& acceptance, const ManagedState& state) {
    acceptance.subject = state.subject;
    // The time only ever moves forward. With 10:00 stored, a state issued at 09:00 leaves it alone
    // and one issued at 11:00 raises it; lowering it would weaken the protection against rollback.
    if (!acceptance.highest_issued_at || *acceptance.highest_issued_at < state.issued_at) {
        acceptance.highest_issued_at = state.issued_at;
    }
}

void warn_about_request_link(const ApplyInput& input, const ManagedState& state, ApplyOutcome& outcome) {
    if (!state.request_url || !input.source.url()) return;
    // The digest "x" is a dummy: only whether a link can be built matters, and the link itself is
    // dropped.
    if (!request_link_for_digest(state, input.source, "x")) {
        outcome.warnings.push_back("request_url " + *state.request_url +
                                   " isn't on the managed source's origin, so refusals show no request link");
    }
}

void bring_folders_in_line(const ApplyInput& input, const ManagedState& state, const RunConnection& connection,
                           const std::vector<AgentTarget>& targets, Ownership& ownership, ApplyOutcome& outcome) {
    // An expired state doesn't deploy skills, remove unwanted entries or clean the store. The
    // sweep of the target folders and the project check still run.
    if (!outcome.expired) {
        deploy_state_skills(input, state, connection, targets, ownership, outcome);
        remove_unwanted_entries(input, state, targets, ownership, outcome);
    }
    sweep_target_folders(input, state, targets, ownership, outcome);
    if (input.project_skills_dir) check_project_folder(input, state, *input.project_skills_dir, outcome);
    if (!outcome.expired) clean_store(input, state, outcome);
}

ApplyOutcome run_locked(const ApplyInput& input, bool enroll_run) {
    clear_staging(input.data_dir);
    ApplyOutcome outcome = new_apply_outcome();
    outcome.applied_at = input.now;
    Enrollment enrollment = checked_enrollment(input, outcome);

    RunConnection connection;
    const ManagedState state = obtain_state(input, enrollment, connection, outcome);
    raise_acceptance(enrollment.acceptance, state);
    // Saved before the folders are touched, so a later error can't lose the raised issue time.
    serialize_enrollment(enrollment_json_path(input.data_dir), enrollment);

    outcome.subject = state.subject;
    outcome.issued_at = state.issued_at;
    outcome.expires_at = state.expires_at;
    // A state counts as expired from the exact moment of its expiry time, not just after it.
    outcome.expired = input.now >= state.expires_at;
    const std::vector<AgentTarget> targets = discover_targets(input);
    for (const AgentTarget& target : targets) outcome.targets.push_back(target.folder);
    warn_about_request_link(input, state, outcome);
    apply_session_hooks(input, targets, outcome);
    if (enroll_run || outcome.enrolled_now) apply_user_timer(input, outcome);

    // The folder steps share this one list in memory, and it is written back once they are done.
    Ownership ownership = read_ownership(ownership_json_path(input.data_dir));
    bring_folders_in_line(input, state, connection, targets, ownership, outcome);
    write_ownership(ownership_json_path(input.data_dir), ownership);
    // Has to follow the folder steps, which can add failures. Warnings don't count.
    outcome.completed = outcome.failures.empty();

    // Built before delivery, which is given the outcome that holds it.
    outcome.snapshot = build_report_snapshot(targets, outcome, ownership, managed_store_path(input.data_dir),
                                             input.project_skills_dir);
    deliver_report(input, state, connection, enrollment, outcome);
    // Comes last so that the saved record includes whatever delivery put into the outcome.
    write_last_apply(last_apply_json_path(input.data_dir), outcome);
    return outcome;
}

}  // namespace

fs::path apply_lock_path(const fs::path& data_dir) { return managed_folder(data_dir) / "lock"; }

std::optional<foundation::files::LockFile> open_apply_lock(const fs::path& data_dir) {
    std::error_code error;
    // The folder must exist before a lock file can be opened in it; one that is already there is
    // no error.
    fs::create_directories(managed_folder(data_dir), error);
    if (error) throw ServiceError::io(IoError(error));
    try {
        return foundation::files::LockFile::try_exclusive(apply_lock_path(data_dir));
    } catch (const fs::filesystem_error& failure) {
        // Translated so that callers see a ServiceError for this failure, as for a folder that
        // can't be created.
        throw ServiceError::io(IoError(failure.code()));
    }
}

std::optional<ApplyOutcome> run_managed_apply(const ApplyInput& input, bool enroll_run) {
    // Held by this local until the function returns, so it covers the whole run, including
    // delivery of the report.
    const std::optional<foundation::files::LockFile> lock = open_apply_lock(input.data_dir);
    if (!lock) return std::nullopt;
    return run_locked(input, enroll_run);
}

Enrollment new_enrollment(const ApplyInput& input) {
    // Each call asks for a new machine id and starts the report sequence at 0; no accepted state
    // is carried over.
    return Enrollment{.source = source_display(input.source),
                      .machine_id = input.new_uuid().hyphenated(),
                      .enrolled_at = input.now,
                      .report_sequence = 0};
}

bool prepare_enrollment(const ApplyInput& input) {
    // Enrollment changes take the same lock as a run, since a run also rewrites the enrollment
    // file.
    const std::optional<foundation::files::LockFile> lock = open_apply_lock(input.data_dir);
    if (!lock) return false;
    const fs::path path = enrollment_json_path(input.data_dir);
    std::optional<Enrollment> enrollment = deserialize_enrollment(path);
    // With the same source the machine id, the report sequence and the highest issue time are
    // kept, and only the subject is cleared. With another source, or no enrollment yet, everything
    // starts anew.
    if (enrollment && source_matches(input.source, enrollment->source)) {
        // Enrolling again is how a user follows another subject; rollback protection stays.
        enrollment->acceptance.subject.reset();
    } else {
        enrollment = new_enrollment(input);
    }
    serialize_enrollment(path, *enrollment);
    return true;
}

}  // namespace plumewise::core::managed
