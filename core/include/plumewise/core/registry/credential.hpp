#pragma once

// Registry tokens for bearer and credential-command authentication, and the `Authorization`
// value made of them. Tokens of credential commands are kept for the life of the process.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/registry/credential_command.hpp"
#include "plumewise/foundation/http/client.hpp"

namespace plumewise::core::registry {

/// Where an http-registry client's bearer token comes from.
struct RegistryTokenSource {
    enum class Kind {
        None,       ///< no token (a personal access token goes through an AuthHeaderProvider)
        BearerEnv,  ///< the environment variable `variable`, read at every call
        Command,    ///< the first output line of the credential command `argv`
    };
    Kind kind = Kind::None;
    std::string variable;
    std::vector<std::string> argv;

    static RegistryTokenSource none() { return {}; }
    static RegistryTokenSource bearer_env(std::string variable) { return {Kind::BearerEnv, std::move(variable), {}}; }
    static RegistryTokenSource command(std::vector<std::string> argv) { return {Kind::Command, {}, std::move(argv)}; }

    friend bool operator==(const RegistryTokenSource&, const RegistryTokenSource&) = default;
};

/// The tokens that credential commands printed, by repository name, index URL and argument
/// vector. A key's command runs for one caller at a time: the others wait for its token, or run
/// the command themselves in turn after it failed. Failures are not kept.
class CredentialTokenCache {
public:
    struct Key {
        std::string repository;
        std::string index_url;
        std::vector<std::string> argv;

        auto operator<=>(const Key&) const = default;
    };

    /// The one cache of the process.
    static CredentialTokenCache& process();

    /// The stored token of `key`, or the one `run` gives, stored when it returns. The map is
    /// locked only to find the key's cell, never while `run` works.
    template <class Run>
    std::string token(const Key& key, Run run) {
        const std::shared_ptr<Cell> found = cell(key);
        std::lock_guard guard(found->guard);
        if (!found->token) found->token = run();
        return *found->token;
    }

private:
    struct Cell {
        std::mutex guard;
        std::optional<std::string> token;
    };

    std::shared_ptr<Cell> cell(const Key& key);

    std::mutex mutex_;
    std::map<Key, std::shared_ptr<Cell>> cells_;
};

/// How tokens are resolved; the defaults are the product's.
struct CredentialOptions {
    CredentialTokenCache* cache = &CredentialTokenCache::process();
    std::chrono::milliseconds command_time_limit = kCredentialCommandTimeLimit;
};

/// The token of a bearer variable or credential command (a None source has none and is a logic
/// error). Throws ServiceError: Config "Repository '{name}' uses bearer auth, but the environment
/// variable {variable} is not set or is empty", or the errors of `run_credential_command`.
std::string resolve_registry_token(std::string_view repository, std::string_view index_url,
                                   const RegistryTokenSource& source, const CredentialOptions& options = {});

/// The secret header "Authorization: Bearer {token}", or none when that is no valid header value.
std::optional<foundation::http::Header> bearer_header_value(std::string_view token);

/// Whether `value` may stand in a header: tabs and visible ASCII with blanks, nothing that could
/// end the header line.
bool is_valid_header_value(std::string_view value);

}  // namespace plumewise::core::registry
