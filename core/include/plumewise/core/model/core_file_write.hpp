#pragma once

#include <filesystem>
#include <string_view>

namespace plumewise::core::model {

/// The start of the names of write_file_atomic's temporary files.
inline constexpr std::string_view kAtomicTempPrefix = ".plumewise-tmp-";

/// The core's use of the foundation's atomic writer: the bytes go to a fresh ".plumewise-tmp-"
/// file beside the target, reach the disk, and that file is renamed over the target, so a reader
/// sees the old or the new bytes, never a part. Missing parent folders are created; a bare file
/// name is written in the current folder. An existing target keeps its permission bits.
///
/// Throws std::system_error carrying the operating-system error; the target is then unchanged and
/// the temporary file is gone.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
/// The same with the new file's permission bits set to `mode` from its creation on.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes, std::filesystem::perms mode);

/// Creates `target`, which must not exist, whole or not at all: a process killed on the way leaves
/// no temporary file (foundation::files::create_file_whole). The parent folder must exist. Throws
/// std::system_error as write_file_atomic does.
void create_file_whole(const std::filesystem::path& target, std::string_view bytes);

/// write_file_atomic for a file a user may keep as a symbolic link (a manifest or lock shared
/// between projects): when `target` is a link, the file it finally points at is replaced, in that
/// file's own folder, and the link stays. Without a link it is write_file_atomic itself. A chain
/// of more than 40 links fails as too many levels of links.
void write_file_atomic_keeping_link(const std::filesystem::path& target, std::string_view bytes);

}  // namespace plumewise::core::model
