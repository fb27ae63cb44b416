/*
 * Checks that a repository definition is consistent and returns the first problem as a message for
 * the user, or nothing. The checks run from the shape of the connection to the auth block, and the
 * last one asks whether the repository kind can use auth at all. The functions hold no state and
 * do not throw errors of their own; callers decide how to report the message.
 */
#include <algorithm>
#include <cctype>
#include <variant>

#include "plumewise/core/repository_definition/repository_definition.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::repository {

namespace {

using manifest::GitMarketplaceConnection;

// One row for each connection alternative: the kind it belongs to, and the key to name when the
// declared type differs.
struct ShapeFacts {
    RepositoryKind kind;
    std::string_view key;  ///< the connection key that messages name for the kind
};

// Index by the alternative of RepositoryConnection: http-registry, git-marketplace, zip-url, local.
constexpr ShapeFacts kShapes[] = {
    {RepositoryKind::HttpRegistry, "index_url"},
    {RepositoryKind::GitMarketplace, "url"},
    {RepositoryKind::ZipUrl, "zip_url"},
    {RepositoryKind::Local, "path"},
};

bool is_blank(std::string_view text) {
    return foundation::text::is_ascii_blank(text);
}

std::string single_quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

std::optional<std::string> type_mismatch(const RepositoryDefinition& definition) {
    // The variant index picks the row, so the table must keep the variant's order. An entry with
    // type "local" that sets `index_url` holds alternative 0, whose kind is HttpRegistry, and the
    // mismatch is reported with that key.
    const ShapeFacts& shape = kShapes[definition.connection.index()];
    if (shape.kind == definition.type) return std::nullopt;
    return "Repository " + single_quoted(definition.name) + " declares type = \"" +
           std::string(manifest::repository_kind_name(definition.type)) + "\" but sets `" + std::string(shape.key) +
           "`, which is the connection key for " + std::string(manifest::repository_kind_name(shape.kind)) +
           " repositories. Use the key that matches the type, or change the type.";
}

std::optional<std::string> branch_with_tag(const RepositoryDefinition& definition) {
    const auto* git = std::get_if<GitMarketplaceConnection>(&definition.connection);
    // Either one alone, or neither, is accepted. Other connection kinds pass straight through.
    if (!git || !git->branch || !git->tag) return std::nullopt;
    return "Repository " + single_quoted(definition.name) + " sets both branch = \"" + *git->branch + "\" and tag = \"" +
           *git->tag + "\"; they are mutually exclusive. Keep one.";
}

std::optional<std::string> unusable_auth(const std::string& name, const RepositoryAuth& auth) {
    if (auth.type == RepositoryAuthType::Command) {
        // The emptiness test comes first because front() needs an element. Only the program is
        // checked; blank arguments after it are accepted.
        if (auth.command.empty() || is_blank(auth.command.front())) {
            return "Repository " + single_quoted(name) +
                   " has command auth with no program; set `command = [\"program\", \"arg\", ...]`.";
        }
        return std::nullopt;
    }
    // This point is reached only for the types that read a token from an environment variable.
    if (is_blank(manifest::token_variable(auth))) {
        return "Repository " + single_quoted(name) + " has " + std::string(manifest::repository_auth_type_name(auth.type)) +
               " auth with an empty `env_var`; name the environment variable that holds the token.";
    }
    return std::nullopt;
}

}  // namespace

// The order decides which message the user sees. A git source whose auth block has no program is
// told about the program first, and that git takes no `auth` only once the block itself is well
// formed. A definition without auth stops before both of those checks.
std::optional<std::string> validate_repository_auth(const RepositoryDefinition& definition) {
    if (auto message = type_mismatch(definition)) return message;
    if (auto message = branch_with_tag(definition)) return message;
    if (!definition.auth) return std::nullopt;
    if (auto message = unusable_auth(definition.name, *definition.auth)) return message;
    return unsupported_auth_message(definition.name, definition.type);
}

// Looks only at the kind, so the caller must already know that auth is configured; otherwise it
// would complain about a block that is not there. Http-registry is the one kind that gives no
// message.
std::optional<std::string> unsupported_auth_message(const std::string& name, RepositoryKind type) {
    switch (type) {
        case RepositoryKind::GitMarketplace:
            return "Source " + single_quoted(name) +
                   " has `auth` configured, but git sources authenticate via the system git credential helper or "
                   "SSH agent, not via an `auth` block -- plumewise does not inject PAT/basic credentials into git "
                   "operations. Remove `auth` from this source and either: (1) configure a git credential helper "
                   "(e.g. `git config credential.helper store`, or `gh auth login`), or (2) use an SSH remote (e.g. "
                   "`git@github.com:org/repo.git`) with a key loaded in your SSH agent.";
        case RepositoryKind::ZipUrl:
            return "Source " + single_quoted(name) +
                   " has `auth` configured, but zip-url sources fetch via a plain HTTP GET and do not support an "
                   "`auth` block -- plumewise does not inject PAT/basic credentials into zip-url requests. Remove "
                   "`auth` from this source and use a pre-signed URL instead (e.g. an S3 or GCS presigned URL), "
                   "which embeds the credential in the URL itself and needs no separate `auth` configuration.";
        case RepositoryKind::Local:
            return "Repository " + single_quoted(name) +
                   " has `auth` configured, but local repositories read from the filesystem and never use it. "
                   "Remove `auth`.";
        case RepositoryKind::HttpRegistry:
            return std::nullopt;
    }
    // Reached only for a value outside the four enumerators.
    return std::nullopt;
}

}  // namespace plumewise::core::repository
