#pragma once

// What stands at a path, links and Windows junctions told apart from folders without following
// them. An interface, so that the rules for junctions, which Linux cannot make, are tested with a
// fake probe.

#include <filesystem>

namespace plumewise::core::project_state {

enum class EntryKind {
    Missing,
    Directory,
    File,
    SymbolicLink,
    NameSurrogate,  ///< a junction or another name-surrogate reparse point
    Other,
};

/// A link of either kind: what stands there is not the folder a path names.
inline bool is_link(EntryKind kind) { return kind == EntryKind::SymbolicLink || kind == EntryKind::NameSurrogate; }

class FileKindProbe {
public:
    virtual ~FileKindProbe() = default;
    /// The kind of the entry at `path` itself. Throws ServiceError Io when it cannot be inspected.
    virtual EntryKind kind_of(const std::filesystem::path& path) const = 0;
};

/// The probe of the running system.
const FileKindProbe& system_file_kind_probe();

}  // namespace plumewise::core::project_state
