#pragma once

// The options records of the `marketplace` commands and how their handlers read them.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands/common/command_input.hpp"

namespace plumewise::cli::marketplace {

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

MarketplaceCreateOptions read_marketplace_create_options(const common::CommandInput& input);

}  // namespace plumewise::cli::marketplace
