#pragma once

// The project's `skills.lock`: what the last install or change resolved, for every skill and
// bundle, plus personal overrides of bundle members and the roots the file covers.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/lock/resolved.hpp"
#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::lock {

/// The lock format this program reads and writes.
inline constexpr std::string_view kLockFormatVersion = "3.0";

struct ProjectLockMetadata {
    std::string version{kLockFormatVersion};
    std::optional<std::string> plumewise_version;  ///< the program that last saved the file

    friend bool operator==(const ProjectLockMetadata&, const ProjectLockMetadata&) = default;
};

struct ProjectLockedSkillEntry {
    std::string id;
    std::string name;
    model::Origin origin = model::GitOrigin{};
    Resolved resolved;
    std::vector<std::string> dependencies;
    std::vector<std::string> groups;
    std::uint32_t depth = 0;                   ///< 0 for a root
    std::optional<std::string> parent_skill;  ///< none for roots
    std::vector<std::string> required_by;

    friend bool operator==(const ProjectLockedSkillEntry&, const ProjectLockedSkillEntry&) = default;
};

struct ProjectLockedBundleMember {
    std::string id;
    std::string digest;
    bool overridable = false;

    friend bool operator==(const ProjectLockedBundleMember&, const ProjectLockedBundleMember&) = default;
};

struct ProjectLockedBundleEntry {
    std::string id;
    std::string version;
    std::string artifact;
    std::string digest;  ///< release digest of the bundle archive
    std::vector<ProjectLockedBundleMember> members;

    friend bool operator==(const ProjectLockedBundleEntry&, const ProjectLockedBundleEntry&) = default;
};

struct ProjectLockedPersonalOverride {
    std::string id;      ///< the overridden bundle member
    std::string origin;  ///< stored and returned as the bundle commands wrote it
    std::string digest;

    friend bool operator==(const ProjectLockedPersonalOverride&, const ProjectLockedPersonalOverride&) = default;
};

struct RenderedLock;

class ProjectLock {
public:
    ProjectLockMetadata metadata;
    std::vector<ProjectLockedSkillEntry> skills;
    std::vector<ProjectLockedBundleEntry> bundles;
    std::vector<ProjectLockedPersonalOverride> overrides;
    std::vector<std::string> covered_roots;

    /// The lock of a project that has none yet: format "3.0" stamped with this program's version.
    static ProjectLock create();

    /// Reads a lock file of the current format or upgrades a "1.0.0" one in memory; the file is
    /// never written. Every identifier is checked and GitHub tree-URL git origins are rewritten.
    /// Throws a lock error (NotFound, Io, Parse, LegacyFormat).
    static ProjectLock load(const std::filesystem::path& path);
    /// The same over the text of a lock file, parsed once. Throws a lock error (Parse, LegacyFormat).
    static ProjectLock load_text(std::string_view text);
    /// The same two for a reader that changes nothing, shared with every other reader of the text.
    static std::shared_ptr<const ProjectLock> load_shared(const std::filesystem::path& path);
    static std::shared_ptr<const ProjectLock> load_text_shared(std::string_view text);

    /// Writes the lock in canonical order (entries by id, id lists sorted without repeats) with
    /// this program's version stamped, atomically. The lock itself is left as it is.
    /// Throws a lock error (Serialize, Io); the file is unchanged then.
    void save(const std::filesystem::path& path) const;
    /// The same, taking the text from `rendered` when its records are the ones this lock saves as,
    /// so that saving records rendered earlier (aside, while other work went on) renders nothing.
    void save(const std::filesystem::path& path, const RenderedLock* rendered) const;

    /// The records as save writes them: entries by id, id lists sorted without repeats, this
    /// program's version stamped.
    ProjectLock saved_form() const;
    /// The saved form with its text. Throws a TOML write error as serialize does.
    RenderedLock render() const;

    /// The text of a "3.0" document, from the records as they are (no sorting or stamping).
    /// Throws a TOML write error for an origin path that is not valid UTF-8.
    std::string serialize() const;
    /// Reads the text of a "3.0" document (no identifier checks). Throws a TOML read error.
    static ProjectLock parse(std::string_view text);

    /// True when a bundle lists the skill as a member or the skill has a personal override.
    bool is_bundle_member(std::string_view skill_id) const;

    friend bool operator==(const ProjectLock&, const ProjectLock&) = default;
};

/// A lock in the form save writes, with the text save writes for it.
struct RenderedLock {
    ProjectLock records;
    std::string text;
};

}  // namespace plumewise::core::lock
