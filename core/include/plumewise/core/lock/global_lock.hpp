#pragma once

// The user's `global-skills.lock`: the skills installed for the user rather than one project.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/lock/resolved.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::foundation::platform {
struct EnvironmentSnapshot;
}

namespace plumewise::core::lock {

/// The same metadata as the project lock's: format "3.0" and the writer's version.
using GlobalLockMetadata = ProjectLockMetadata;

struct GlobalLockedSkillEntry {
    std::string id;
    std::string name;
    model::Origin origin = model::GitOrigin{};
    Resolved resolved;
    std::vector<std::string> dependencies;
    std::vector<std::string> groups;
    time::UtcTime installed_at{};
    std::optional<time::UtcTime> last_checked_at;
    std::optional<time::UtcTime> last_updated_at;

    friend bool operator==(const GlobalLockedSkillEntry&, const GlobalLockedSkillEntry&) = default;
};

class GlobalLock {
public:
    GlobalLockMetadata metadata;
    std::vector<std::string> covered_roots;  ///< the skills the user asked for by name
    std::vector<GlobalLockedSkillEntry> skills;

    /// An empty lock of format "3.0" stamped with this program's version.
    static GlobalLock create();

    /// Reads the lock at `path`; a file without `covered_roots` makes every entry a root.
    /// Throws a lock error (NotFound, Io, Parse, LegacyFormat for any format but "3.0").
    static GlobalLock load(const std::filesystem::path& path);
    /// The same over the text of a lock file, parsed once. Throws a lock error (Parse, LegacyFormat).
    static GlobalLock load_text(std::string_view text);

    /// Writes a copy with every entry a root when there are none, roots sorted without repeats,
    /// entries by id and this program's version, atomically. Throws a lock error (Serialize, Io).
    void save(const std::filesystem::path& path) const;

    /// The text of the document from the records as they are. Throws a TOML write error.
    std::string serialize() const;

    friend bool operator==(const GlobalLock&, const GlobalLock&) = default;
};

/// "{config}/plumewise/global-skills.lock", where {config} is `XDG_CONFIG_HOME` when it holds an
/// absolute path and the platform's per-user configuration folder otherwise. Nothing is created.
/// Throws global_config_unavailable when there is no such folder.
std::filesystem::path global_lock_path(const foundation::platform::EnvironmentSnapshot& environment);
/// The same for this process's environment.
std::filesystem::path global_lock_path();

}  // namespace plumewise::core::lock
