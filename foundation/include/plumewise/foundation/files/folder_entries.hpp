#pragma once

// The entries of an open folder, read straight from the kernel: a walk that opens each folder
// relative to its parent (never through a link) lists it without the stat and flag calls a
// directory stream makes of every folder it is given.

#include <cstddef>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace plumewise::foundation::files {

struct FolderEntry {
    std::string name;
    /// The type the file system tells (DT_REG, DT_DIR, DT_LNK, ...), DT_UNKNOWN where it tells none.
    unsigned char type = 0;
};

/// The entries of the open folder `folder_fd` (left open) in the order the file system lists them,
/// "." and ".." left out. Returns the failure of the listing, none on success; `entries` then
/// holds what was read before it. A caller that wants no more than `most` entries is spared the
/// rest of a larger folder: the reading stops once `entries` holds more than `most`.
std::error_code read_folder_entries(int folder_fd, std::vector<FolderEntry>& entries,
                                    std::size_t most = std::numeric_limits<std::size_t>::max());

}  // namespace plumewise::foundation::files
