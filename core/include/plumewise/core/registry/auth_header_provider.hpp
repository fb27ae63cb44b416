#pragma once

// The `Authorization` value of a registry configured with a personal access token.

#include <optional>
#include <string>

namespace plumewise::core::registry {

/// Supplies the `Authorization` value of a registry's requests to its own origin.
class AuthHeaderProvider {
public:
    virtual ~AuthHeaderProvider() = default;
    /// The header value. Throws ServiceError when there is none.
    virtual std::string authorization_header() const = 0;
    /// Whether a token can be had now. Never fails.
    virtual bool is_available() const = 0;
};

/// A personal access token from an environment variable, read once when the provider is made.
class PatHeaderProvider final : public AuthHeaderProvider {
public:
    explicit PatHeaderProvider(std::string env_var);

    /// "token {value}" exactly as read. Throws ServiceError Custom "GitHub token not found. Set
    /// {env_var} environment variable" when the variable was unset (or not UTF-8) at creation.
    std::string authorization_header() const override;
    /// True with a token; without one, whether the variable is set now (that value is not kept).
    bool is_available() const override;

private:
    std::string env_var_;
    std::optional<std::string> token_;
};

}  // namespace plumewise::core::registry
