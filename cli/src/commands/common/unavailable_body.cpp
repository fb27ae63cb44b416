/*
 * Makes a body that owns its command path, so the error can name it whenever the body runs.
 */
#include "commands/common/unavailable_body.hpp"

#include <utility>

#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/version.hpp"

namespace plumewise::cli {

CommandBody unavailable_body(std::string command) {
    return [command = std::move(command)] {
        throw framework::AppError::not_available(std::string(kProgramName) + " " + command);
    };
}

}  // namespace plumewise::cli
