#include "commands/marketplace/options.hpp"

namespace plumewise::cli::marketplace {

MarketplaceCreateOptions read_marketplace_create_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return MarketplaceCreateOptions{.path = arg_path(args, "path").value_or("."),
                                    .output = arg_path(args, "output"),
                                    .name = arg_text(args, "name"),
                                    .owner_name = arg_text(args, "owner-name"),
                                    .owner_email = arg_text(args, "owner-email"),
                                    .description = arg_text(args, "description"),
                                    .repo_version = arg_text(args, "repo-version"),
                                    .check = arg_flag(args, "check")};
}

}  // namespace plumewise::cli::marketplace
