#pragma once

#include <filesystem>

namespace plumewise::framework::self_install {

/// Deletes the binaries that earlier replacements moved aside beside `exe`: exactly
/// "<exe name>.old" and "<exe name>.old.<digits>", so that a user's own files that merely start
/// alike stay. Failures are ignored: a file still in use goes at a later start.
void remove_replaced_binaries(const std::filesystem::path& exe);

}  // namespace plumewise::framework::self_install
