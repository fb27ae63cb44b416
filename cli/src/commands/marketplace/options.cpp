/*
 * Copies the validated arguments of `marketplace create` into its options record.
 */
#include "commands/marketplace/options.hpp"

namespace plumewise::cli::marketplace {

MarketplaceCreateOptions read_marketplace_create_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    // A missing path becomes the current directory, while the other texts stay empty optionals, so
    // the body can tell an option left out from one given. A required name is thus not enforced at
    // this point.
    return MarketplaceCreateOptions{.path = common::arg_path(args, "path").value_or("."),
                                    .output = common::arg_path(args, "output"),
                                    .name = common::arg_text(args, "name"),
                                    .owner_name = common::arg_text(args, "owner-name"),
                                    .owner_email = common::arg_text(args, "owner-email"),
                                    .description = common::arg_text(args, "description"),
                                    .repo_version = common::arg_text(args, "repo-version"),
                                    .check = common::arg_flag(args, "check")};
}

}  // namespace plumewise::cli::marketplace
