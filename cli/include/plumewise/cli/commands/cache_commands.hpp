#pragma once

#include <optional>
#include <string>

#include "plumewise/cli/commands/command_input.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli {

/// `cache info`.
struct CacheInfoOptions {
    bool json = false;
    std::optional<OutputFormat> format;  ///< the format word in any letter case; other text reads as absent

    bool operator==(const CacheInfoOptions&) const = default;
};

/// `cache clean`.
struct CacheCleanOptions {
    std::optional<std::string> source;  ///< git, registry, local or zip; absent cleans every kind
    bool json = false;

    bool operator==(const CacheCleanOptions&) const = default;
};

CacheInfoOptions read_cache_info_options(const CommandInput& input);
CacheCleanOptions read_cache_clean_options(const CommandInput& input);

// The bodies; each throws on failure. Not built yet: each fails as not available in this build.
void cache_info_command(const CacheInfoOptions& options);
void cache_clean_command(const CacheCleanOptions& options);

/// Registers `cache info` and `cache clean`.
void declare_cache_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli
