#pragma once

// The `marketplace` group: `marketplace create` builds the marketplace artifacts of a folder of
// skills. The handler turns the validated arguments into the options record of the body.

#include <memory>

#include "commands/marketplace/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::marketplace {

/// Scans the folder for skills and writes, or with `--check` compares, its marketplace.json
/// (core::sources::create_catalogue), then says so. Throws what create_catalogue throws.
void create_marketplace_json(const MarketplaceCreateOptions& options);

/// The body: create_marketplace_json.
void marketplace_create_command(const MarketplaceCreateOptions& options);

/// Registers `marketplace create` under the already declared group `marketplace`.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::marketplace

