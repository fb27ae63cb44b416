#pragma once

// The `marketplace` group: `marketplace create` builds the marketplace artifacts of a folder of
// skills. The handler turns the validated arguments into the options record of the body.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "plumewise/cli/commands/command_input.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli {

struct MarketplaceCreateOptions {
    std::filesystem::path path;
    std::optional<std::filesystem::path> output;
    std::optional<std::string> name;
    std::optional<std::string> owner_name;
    std::optional<std::string> owner_email;
    std::optional<std::string> description;
    std::optional<std::string> repo_version;
    bool check = false;
};

MarketplaceCreateOptions read_marketplace_create_options(const CommandInput& input);

/// The body; the package commands that build marketplaces are not part of this build yet.
void marketplace_create_command(const MarketplaceCreateOptions& options);

/// Registers `marketplace create` under the already declared group `marketplace`.
void declare_marketplace_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli
