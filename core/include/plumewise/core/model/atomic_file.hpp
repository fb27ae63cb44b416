#pragma once

#include <filesystem>
#include <string_view>

namespace plumewise::core {

/// The core's use of the framework's atomic writer: the bytes go to a fresh ".plumewise-tmp-"
/// file beside the target, reach the disk, and that file is renamed over the target, so a reader
/// sees the old or the new bytes, never a part. Missing parent folders are created; a bare file
/// name is written in the current folder. An existing target keeps its permission bits.
///
/// Throws std::system_error carrying the operating-system error; the target is then unchanged and
/// the temporary file is gone.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace plumewise::core
