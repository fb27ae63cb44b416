#pragma once

#include <memory>

#include "commands/cache/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::cache {

// The bodies; each throws CliError on failure.
void cache_info_command(const CacheInfoOptions& options);
void cache_clean_command(const CacheCleanOptions& options);

/// Registers `cache info` and `cache clean`.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::cache
