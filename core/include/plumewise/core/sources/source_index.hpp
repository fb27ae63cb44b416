#pragma once

// The cached index of a source or repository: which skills it offers in which versions, and
// when that was last learned. One JSON file, `index/<name>.json` below a root the caller chooses.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::sources {

struct SourceIndexEntry {
    std::string skill;
    std::vector<std::string> versions;
    std::string name;
    std::string description;

    friend bool operator==(const SourceIndexEntry&, const SourceIndexEntry&) = default;
};

struct SourceIndex {
    time::UtcTime fetched_at;
    std::vector<SourceIndexEntry> entries;
    /// Which repository wrote the index (its connection, without credentials): an index of a
    /// repository that was since replaced by another of the same name is not used for it.
    /// Written only when set.
    std::optional<std::string> source;

    friend bool operator==(const SourceIndex&, const SourceIndex&) = default;

    /// The index of `name` below `root`; none when there is no such regular file. Throws
    /// ServiceError: the name's identity check, Io, or Validation "failed to parse {path}: {error}".
    static std::optional<SourceIndex> deserialize(const std::filesystem::path& root, std::string_view name);

    /// Writes `index` atomically as JSON indented by two spaces, creating the `index` folder.
    /// Throws ServiceError: the name's identity check, Validation "failed to serialize {path}:
    /// {error}", or Io; the previous file stays on failure.
    static void save(const std::filesystem::path& root, std::string_view name, const SourceIndex& index);

    /// Replaces the versions of the skill's entry (name and description kept), or appends an
    /// entry with empty name and description; a missing index starts empty. Throws as
    /// deserialize and save.
    static void upsert_entry(const std::filesystem::path& root, std::string_view name, std::string_view skill,
                             const std::vector<std::string>& versions);
};

/// One listed skill version, as the writers of an index see it.
struct ListedSkillVersion {
    std::string_view skill;
    std::string_view name;
    std::string_view description;
    std::string_view version;
};

/// An index stamped now with one entry per skill in byte order: the first record's name and
/// description, every record's version once, in byte order.
SourceIndex group_listed_versions(const std::vector<ListedSkillVersion>& records);

/// "{root}/index/{name}.json"; throws the identity check's ServiceError for a name that is not a
/// single safe path component.
std::filesystem::path source_index_path(const std::filesystem::path& root, std::string_view name);

}  // namespace plumewise::core::sources
