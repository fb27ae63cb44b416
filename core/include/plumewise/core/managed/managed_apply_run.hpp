#pragma once

// One apply run: brings this user's agents in line with the signed managed state, under the
// per-user apply lock, and records what it did.

#include <filesystem>
#include <optional>

#include "plumewise/core/managed/apply_input.hpp"
#include "plumewise/core/managed/deployment_records.hpp"
#include "plumewise/foundation/files/lock_file.hpp"

namespace plumewise::core::managed {

/// The file "lock" in the managed folder.
std::filesystem::path apply_lock_path(const std::filesystem::path& data_dir);

/// The apply lock, taken without waiting; none while another run holds it. Throws ServiceError Io
/// when the folder or the file can't be made.
std::optional<foundation::files::LockFile> open_apply_lock(const std::filesystem::path& data_dir);

/// The run, whole, under the apply lock: none when another run holds it. `enroll_run` tells that
/// `managed enroll` started it. Throws ServiceError for what ends the run (Config, Io,
/// InvalidOperation, Validation, Custom); failures and warnings go into the outcome instead.
std::optional<ApplyOutcome> run_managed_apply(const ApplyInput& input, bool enroll_run);

/// A new enrolment with the configured source: a fresh machine id, enrolled now, sequence 0.
Enrollment new_enrollment(const ApplyInput& input);

/// `managed enroll` before its run: under the lock, an enrolment with the configured source is
/// kept (its machine id, sequence and rollback record) but forgets its subject, so that the next
/// state may name another; any other enrolment is replaced by a new one. False when another run
/// holds the lock. Throws ServiceError: Io, the enrolment reader's Validation.
bool prepare_enrollment(const ApplyInput& input);

}  // namespace plumewise::core::managed
