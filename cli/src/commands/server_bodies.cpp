#include "plumewise/cli/commands/server_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

// Stand-in until the HTTP service serves.
void serve_command(const ServerServeOptions&) { unavailable_body("server serve")(); }

}  // namespace plumewise::cli
