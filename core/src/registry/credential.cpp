/*
 * Supplies the token for a registry, from an environment variable or a credential command, and
 * wraps it as a bearer header. resolve_registry_token picks the source; command results go through
 * a cache keyed by repository, index URL and argument list. The header step is separate and
 * refuses a token that cannot stand in an HTTP header.
 */
#include "plumewise/core/registry/credential.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "plumewise/foundation/platform/environment_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::registry {

namespace {

std::string bearer_env_token(std::string_view repository, const std::string& variable) {
    std::optional<std::string> value = foundation::platform::environment_text(variable);
    // A variable holding nothing but blanks counts as unset; any other value is returned
    // untrimmed.
    const bool blank = !value || foundation::text::is_ascii_blank(*value);
    if (blank) {
        throw ServiceError::config("Repository '" + std::string(repository) +
                                   "' uses bearer auth, but the environment variable " + variable +
                                   " is not set or is empty");
    }
    return std::move(*value);
}

}  // namespace

CredentialTokenCache& CredentialTokenCache::process() {
    static CredentialTokenCache cache;
    return cache;
}

// The map lock covers just the lookup or creation of a cell. The caller gets shared ownership, so
// it can go on using the cell after the lock is released.
std::shared_ptr<CredentialTokenCache::Cell> CredentialTokenCache::cell(const Key& key) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Cell>& found = cells_[key];
    if (!found) found = std::make_shared<Cell>();
    return found;
}

std::string resolve_registry_token(std::string_view repository, std::string_view index_url,
                                   const RegistryTokenSource& source, const CredentialOptions& options) {
    switch (source.kind) {
        case RegistryTokenSource::Kind::BearerEnv:
            return bearer_env_token(repository, source.variable);
        case RegistryTokenSource::Kind::Command: {
            // A change to any of the three parts leads to a different cell, so an edited command
            // does not pick up the old command's token.
            const CredentialTokenCache::Key key{std::string(repository), std::string(index_url), source.argv};
            return options.cache->token(key, [&] {
                CredentialCommandContext context = credential_command_config_dir();
                context.time_limit = options.command_time_limit;
                return run_credential_command(source.argv, context);
            });
        }
        case RegistryTokenSource::Kind::None:
            break;
    }
    // Reaching this is a programming error, hence logic_error and not ServiceError: callers must
    // handle a source of kind None beforehand.
    throw std::logic_error("a registry without a token source has no token to resolve");
}

bool is_valid_header_value(std::string_view value) {
    // Tab and printable ASCII pass; CR and LF do not, so a value cannot start a new header line.
    // Bytes from 0x80 up fail whether char is signed (negative) or unsigned (above 0x7e). An empty
    // value passes.
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

std::optional<foundation::http::Header> bearer_header_value(std::string_view token) {
    std::string value = "Bearer " + std::string(token);
    if (!is_valid_header_value(value)) return std::nullopt;
    return foundation::http::Header{.name = "Authorization", .value = std::move(value), .secret = true};
}

}  // namespace plumewise::core::registry
