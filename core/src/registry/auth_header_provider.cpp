/*
 * Reads a token from a named environment variable at construction and turns it into a "token ..."
 * Authorization value. The parameter is moved into env_var_ first, so token_ looks the variable up
 * through the member.
 */
#include "plumewise/core/registry/auth_header_provider.hpp"

#include "plumewise/foundation/platform/environment_text.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::registry {

PatHeaderProvider::PatHeaderProvider(std::string env_var)
    : env_var_(std::move(env_var)), token_(foundation::platform::environment_text(env_var_)) {}

std::string PatHeaderProvider::authorization_header() const {
    if (!token_) throw ServiceError::custom("GitHub token not found. Set " + env_var_ + " environment variable");
    return "token " + *token_;
}

bool PatHeaderProvider::is_available() const { return token_ || foundation::platform::environment_text(env_var_); }

}  // namespace plumewise::core::registry
