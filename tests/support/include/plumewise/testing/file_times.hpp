#pragma once

// Files whose modification times are put where a test wants them, as `touch -d` puts them: the
// change time moves on regardless, as it does for any write.

#include <filesystem>
#include <string>

namespace plumewise::testing {

/// A moment well in the past, for files that must not count as just written.
std::filesystem::file_time_type long_ago();

/// Puts the modification time of every regular file below `root` (or of `root`, a file) at `when`.
void set_modification_times(const std::filesystem::path& root, std::filesystem::file_time_type when);

/// Replaces the file's bytes by `content` and puts its modification time back as it was.
void rewrite_keeping_modification_time(const std::filesystem::path& file, const std::string& content);

}  // namespace plumewise::testing
