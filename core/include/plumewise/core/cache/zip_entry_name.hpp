#pragma once

// Entry names of ZIP archives that came from outside: decoding them, and turning them into a
// path below the extraction folder. Windows forms count everywhere: "\" separates like "/",
// and a drive letter or a leading separator anchors the name outside any folder.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "plumewise/core/cache/zip_archive.hpp"

namespace plumewise::core::cache {

/// The name of entry `index` as UTF-8 text: read as UTF-8 when the entry says so, else as
/// code page 437. ServiceError Validation "Invalid ZIP entry name at index {index}: {error}" when
/// it cannot be decoded or holds a NUL character (which would cut the name short on disk).
std::string zip_entry_name_checked(const ZipArchive& archive, std::size_t index);

/// An entry name reduced to plain components.
struct ZipEntryPath {
    /// The name began with a root ("/", "\", "\\server") or a drive prefix ("C:"): it points
    /// outside whatever folder it would be joined to.
    bool anchored = false;
    /// The plain components in order, "." and ".." applied.
    std::filesystem::path relative;

    /// Nothing is left of the name; also the result of a ".." that climbs above its start.
    bool empty() const { return !anchored && relative.empty(); }
};

/// Splits `name` at "/" and "\" and applies its components in order: "." is skipped, ".."
/// drops the last plain component (and gives the empty path at once when there is none), a root
/// or drive prefix at the start anchors the path, any other name is appended.
ZipEntryPath normalize_zip_entry_path(std::string_view name);

}  // namespace plumewise::core::cache
