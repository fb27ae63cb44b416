#include "plumewise/cli/commands/marketplace_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

// Stand-in until the package commands build marketplaces.
void marketplace_create_command(const MarketplaceCreateOptions&) { unavailable_body("marketplace create")(); }

}  // namespace plumewise::cli
