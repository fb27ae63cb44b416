/*
 * Gives both cache commands bodies that ignore their options and run the unavailable body for
 * their name.
 */
#include "plumewise/cli/commands/cache_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

void cache_info_command(const CacheInfoOptions&) { unavailable_body("cache info")(); }
void cache_clean_command(const CacheCleanOptions&) { unavailable_body("cache clean")(); }

}  // namespace plumewise::cli
