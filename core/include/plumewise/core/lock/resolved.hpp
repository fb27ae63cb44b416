#pragma once

#include <optional>
#include <string>

namespace plumewise::core::lock {

/// What a locked skill's origin resolved to; shared by the project and the global lock.
struct Resolved {
    std::string version;
    std::optional<std::string> commit_hash;  ///< the commit of git origins
    std::optional<std::string> checksum;     ///< content digest of the installed folder

    friend bool operator==(const Resolved&, const Resolved&) = default;
};

}  // namespace plumewise::core::lock
