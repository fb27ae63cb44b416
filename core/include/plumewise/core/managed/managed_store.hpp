#pragma once

// The per-user managed folder below the product's data folder: the enrolment record, and the
// refused skill changes kept for the next report under their own lock file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/managed/managed_state.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::core::managed {

/// product_data_dir of `environment`; ServiceError Config "can't determine this user's data
/// folder" when there is none.
std::filesystem::path user_data_folder(const foundation::platform::EnvironmentSnapshot& environment);

// Paths below the data folder; none touches a file.
std::filesystem::path managed_folder(const std::filesystem::path& data_dir);
std::filesystem::path enrollment_json_path(const std::filesystem::path& data_dir);
std::filesystem::path refusals_json_path(const std::filesystem::path& data_dir);
std::filesystem::path refusals_lock_path(const std::filesystem::path& data_dir);
std::filesystem::path state_dsse_path(const std::filesystem::path& data_dir);

/// The content of `enrollment.json`, its keys in this order.
struct Enrollment {
    std::string source;  ///< source_display of the source enrolled with
    std::string machine_id;
    std::optional<time::UtcTime> enrolled_at;  ///< written as null when none
    std::uint64_t report_sequence = 0;
    AcceptanceRecord acceptance;  ///< written flat: "subject", "highest_issued_at", each only when set

    bool operator==(const Enrollment&) const = default;
};

/// None when the file doesn't exist. Throws ServiceError: Io for a read failure, Validation
/// "<path> is damaged: <reader text>" for a document that isn't an enrolment.
std::optional<Enrollment> deserialize_enrollment(const std::filesystem::path& path);
/// Replaces the file whole. Throws ServiceError Io.
void serialize_enrollment(const std::filesystem::path& path, const Enrollment& enrollment);

/// A refused skill change kept for the next report.
struct Refusal {
    std::string digest;
    std::string command;  ///< the command's words, "unknown" when they weren't known

    auto operator<=>(const Refusal&) const = default;
};

struct Refusals {
    std::vector<Refusal> entries;
};

/// An empty list when the file doesn't exist; throws like deserialize_enrollment.
Refusals read_refusals(const std::filesystem::path& path);
/// Replaces the file whole. Throws ServiceError Io.
void write_refusals(const std::filesystem::path& path, const std::vector<Refusal>& refusals);

/// Removes the refusals a delivered report carried from `refusals.json` under `refusals.lock`
/// (waited for), keeping those recorded since in their order; the file is rewritten either way.
/// Throws ServiceError: Io, the reader's Validation.
void prune_refusals(const std::filesystem::path& data_dir, const std::vector<Refusal>& delivered);

/// Adds `refusal` to `refusals.json` once, the list sorted by digest then command, while holding
/// `refusals.lock` (waited for). A failure is only logged as a warning: the refusal is then lost.
void keep_refusal(const std::filesystem::path& data_dir, const Refusal& refusal);

}  // namespace plumewise::core::managed
