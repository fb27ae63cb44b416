/*
 * Hands the options of `marketplace create` to the core's create_catalogue and reports the outcome
 * in two lines. The command body only forwards to create_marketplace_json, which holds the work.
 * Nothing is printed until create_catalogue has returned, so a failure that throws produces no
 * success line.
 */
#include <string>

#include "commands/marketplace/declarations.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/sources/catalogue_create.hpp"

namespace plumewise::cli::marketplace {

void create_marketplace_json(const MarketplaceCreateOptions& options) {
    const core::sources::CatalogueResult made = core::sources::create_catalogue({.folder = options.path,
                                                                                .output = options.output,
                                                                                .name = options.name,
                                                                                .owner_name = options.owner_name,
                                                                                .owner_email = options.owner_email,
                                                                                .description = options.description,
                                                                                .repo_version = options.repo_version,
                                                                                .check = options.check});
    // The path comes from the result and not from options.output, which may be empty when the user
    // named no file. For `out.json` the line ends in `out.json is up to date` with --check and in
    // `Created marketplace.json: out.json` without it.
    const std::string output = made.output.string();
    output::print_line(output::format_ok_line(options.check ? output + " is up to date" : "Created marketplace.json: " + output));
    output::print_line("   Found " + std::to_string(made.skills) + " skills");
}

void marketplace_create_command(const MarketplaceCreateOptions& options) { create_marketplace_json(options); }

}  // namespace plumewise::cli::marketplace
