#pragma once

#include <optional>
#include <string>

namespace plumewise::framework::help {

/// How an application presents itself at the top of its help, in place of its plain name.
struct AboutBlock {
    std::string name;
    std::optional<std::string> version;  ///< shown instead of the application version
    std::string summary;
    std::optional<std::string> usage;  ///< replaces "{name} [OPTIONS] <command>"
};

}  // namespace plumewise::framework::help
