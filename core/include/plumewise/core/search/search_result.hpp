#pragma once

// The records that the local and remote skill searches hand back.

#include <optional>
#include <string>
#include <vector>

namespace plumewise::core::search {

/// One search hit; the fields in this order are also the members of its JSON form.
struct SearchResultItem {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::string source;  ///< "local", or the repository's name
    std::optional<float> similarity;
    std::optional<std::string> path;
    std::optional<std::string> repository;
    std::optional<std::string> version;
    std::optional<std::string> install_command;

    friend bool operator==(const SearchResultItem&, const SearchResultItem&) = default;
};

/// A repository whose search failed, with the display text of its error.
struct RepositorySearchFailure {
    std::string repository;
    std::string message;

    friend bool operator==(const RepositorySearchFailure&, const RepositorySearchFailure&) = default;
};

/// The answer of a remote search: failures next to results make it a partial one.
struct RemoteSearchOutcome {
    std::vector<SearchResultItem> results;
    std::vector<RepositorySearchFailure> failures;  ///< in the order the repositories were visited
};

/// How a local search uses the skill index: never ("false"), only ("true"), or first with the
/// keyword search in reserve ("auto", also when nothing is asked for).
enum class EmbeddingMode { Disabled, Required, Auto };

}  // namespace plumewise::core::search
