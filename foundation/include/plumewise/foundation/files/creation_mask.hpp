#pragma once

#include <sys/types.h>

#include <optional>

namespace plumewise::foundation::files {

/// The process's file mode creation mask (its umask), read once without changing it; none where
/// the system does not tell it so. Callers that want exact permissions set them after creating a
/// file when the mask would clear some of them.
std::optional<mode_t> file_creation_mask();

}  // namespace plumewise::foundation::files
