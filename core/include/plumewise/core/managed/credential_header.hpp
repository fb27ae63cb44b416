#pragma once

// The sign-in header of an apply run, from the token the configured credential command prints.
// The token is a secret: it never reaches a log line or an error text.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plumewise/core/managed/apply_input.hpp"

namespace plumewise::core::managed {

/// What the credential command gave the run: the Authorization value, or why signing in is
/// needed; neither for a path source or when no command is configured (it isn't run then).
struct RunCredential {
    std::optional<std::string> header;   ///< "Bearer <token>"
    std::optional<std::string> problem;  ///< "sign-in needed: <why>"
};

/// Runs the credential command when the source is a URL and one is configured: in the user
/// settings folder (else the temporary folder), under the input's deadline, interactive runs
/// sharing standard input and error.
RunCredential obtain_credential_header(const ApplyInput& input);

/// A token line a credential command printed.
struct CredentialToken {
    std::string value;
};

/// The first output line without one trailing CR, or why it can't be a token: "the credential
/// command printed no token", "... printed a line that can't be a token".
std::variant<CredentialToken, std::string> credential_token_line(std::string_view output);

}  // namespace plumewise::core::managed
