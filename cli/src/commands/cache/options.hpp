#pragma once

// The options records of the `cache` commands and how their handlers read them.

#include <optional>
#include <string>

#include "commands/common/command_input.hpp"

namespace plumewise::cli::cache {

/// `cache info`.
struct CacheInfoOptions {
    bool json = false;
    std::optional<output::OutputFormat> format;  ///< the format word in any letter case; other text reads as absent

    bool operator==(const CacheInfoOptions&) const = default;
};

/// `cache clean`.
struct CacheCleanOptions {
    std::optional<std::string> source;  ///< git, registry, local or zip; absent cleans every kind
    bool json = false;

    bool operator==(const CacheCleanOptions&) const = default;
};

CacheInfoOptions read_cache_info_options(const common::CommandInput& input);
CacheCleanOptions read_cache_clean_options(const common::CommandInput& input);

}  // namespace plumewise::cli::cache
