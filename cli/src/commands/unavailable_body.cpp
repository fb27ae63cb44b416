/*
 * Wraps a command name in a callable that throws a runtime error naming that command when run, not
 * when built.
 */
#include "plumewise/cli/commands/unavailable_body.hpp"

#include <stdexcept>
#include <utility>

namespace plumewise::cli {

CommandBody unavailable_body(std::string command) {
    return [command = std::move(command)] {
        throw std::runtime_error("'plumewise " + command + "' is not available yet in this build");
    };
}

}  // namespace plumewise::cli
