#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "plumewise/foundation/platform/platform_dirs.hpp"
#include "plumewise/framework/self_install/file_ops.hpp"

namespace plumewise::framework::self_install {

struct ReplaceOutcome {
    /// The replaced binary that could not be deleted after the swap (Windows: it still runs).
    std::optional<std::filesystem::path> left_behind;
    bool already_in_place = false;  ///< source and destination were one file; nothing was done
    bool replaced_existing = false;
};

/// Puts `source` at `destination` in one rename of a staging file ".<name>.tmp-<pid>" beside
/// it, which carries the source's permission bits; the installed binary is swapped atomically,
/// also while it runs. With `move_source` the source is moved there (and never lost: a failed
/// replacement puts it back). On Windows a running destination is first renamed aside to
/// "<destination>.old" (or "<destination>.old.<pid>"). No failure leaves the staging file.
/// Throws SelfInstallError PlaceBinary "cannot place the binary at <destination>: <system text>".
ReplaceOutcome replace_binary_atomically(const std::filesystem::path& source, const std::filesystem::path& destination,
                                         bool move_source, foundation::platform::Platform platform, FileOps& ops = system_file_ops());

/// "<binary>.prev": the previous binary that an update keeps for a rollback.
std::filesystem::path prev_binary_path(const std::filesystem::path& binary);

/// `time` in UTC as 2026-03-01T09:05:07Z; a time before 1970 gives 1970-01-01T00:00:00Z.
std::string utc_timestamp(std::chrono::system_clock::time_point time);

/// utc_timestamp of the clock's now.
std::string utc_timestamp_now(std::chrono::system_clock::time_point (*now)() = &std::chrono::system_clock::now);

}  // namespace plumewise::framework::self_install
