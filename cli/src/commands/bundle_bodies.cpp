/*
 * Gives the bundle update, remove and override commands bodies that ignore their options and at
 * once run the unavailable body for their name.
 */
#include "plumewise/cli/commands/bundle_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

void bundle_update_command(const BundleUpdateOptions&) { unavailable_body("bundle update")(); }
void bundle_remove_command(const BundleRemoveOptions&) { unavailable_body("bundle remove")(); }
void bundle_override_command(const BundleOverrideOptions&) { unavailable_body("bundle override")(); }

}  // namespace plumewise::cli
