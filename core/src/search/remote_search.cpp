/*
 * Sends one query to the clients of the configured repositories and merges their answers into one
 * sorted, capped list. search_remote_catalogs gets the names to visit, asks them one after another
 * through ask_repository, and turns the skills found into result items. When the caller named a
 * repository, its failure ends the search with an error. Otherwise failures are collected beside
 * the results, and they end the search only when no repository answered.
 */
#include "plumewise/core/search/remote_search.hpp"

#include <algorithm>
#include <stdexcept>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::search {

namespace {

using repository::RepositoryClientHandle;
using repository::RepositoryManager;

constexpr std::string_view kNoRepositories = "No repositories configured. Add one with 'plumewise repo add'.";

// One repository's answer, or the display text of why it gave none.
struct RepositoryAnswer {
    std::vector<service::SkillMetadata> skills;
    std::optional<std::string> failure;
    bool client_failed = false;  ///< the failure came from building the client, not its search
};

// Any failure of one repository's client (its own error, a git or file failure under it) is that
// repository's, never the whole search's.
RepositoryAnswer ask_repository(const RepositoryManager& manager, const std::string& name, std::string_view query) {
    // Declared outside both try blocks because the second one uses what the first one built. Two
    // blocks are needed so that client_failed can tell a failed build from a failed search.
    RepositoryClientHandle client;
    try {
        client = manager.get_client(name);
    } catch (const std::runtime_error& error) {
        // Only std::runtime_error and its subclasses become an answer; other exceptions leave this
        // function and end the whole search.
        return {.failure = error.what(), .client_failed = true};
    }
    try {
        return {.skills = client->search_skills(query)};
    } catch (const std::runtime_error& error) {
        return {.failure = error.what()};
    }
}

SearchResultItem remote_item(const service::SkillMetadata& skill, const std::string& repository) {
    // The metadata holds no similarity and no local path, so both stay absent, and an empty
    // description becomes an absent one too.
    return SearchResultItem{.id = skill.id,
                            .name = skill.name,
                            .description = skill.description.empty() ? std::nullopt
                                                                      : std::optional<std::string>(skill.description),
                            .source = repository,
                            .similarity = std::nullopt,
                            .path = std::nullopt,
                            .repository = repository,
                            .version = skill.version,
                            .install_command = install_command(skill.id, skill.version, repository)};
}

std::vector<std::string> visited_repositories(const RepositoryManager& manager,
                                              const std::optional<std::string>& repository) {
    if (repository) {
        // Checked before any client is built, so an unknown name gives a configuration error, not
        // a repository failure.
        if (!manager.get_repository(*repository)) throw SearchError::config("Repository '" + *repository + "' not found");
        return {*repository};
    }
    std::vector<std::string> names;
    for (const repository::RepositoryDefinition& definition : manager.repositories_by_priority()) {
        names.push_back(definition.name);
    }
    return names;
}

}  // namespace

// Failures on "a" and "b" give "a: timeout; b: refused"; an empty list gives an empty text.
std::string joined_failures(const std::vector<RepositorySearchFailure>& failures) {
    std::string text;
    for (const RepositorySearchFailure& failure : failures) {
        if (!text.empty()) text += "; ";
        text += failure.repository + ": " + failure.message;
    }
    return text;
}

std::string install_command(std::string_view id, std::string_view version, std::string_view repository) {
    return "plumewise skill add " + std::string(id) + "@" + std::string(version) + " --repository " +
           std::string(repository);
}

RemoteSearchOutcome search_remote_catalogs(const service::PlumewiseService& service, std::string_view query,
                                           const std::optional<std::string>& repository, std::size_t limit) {
    const RepositoryManager* manager = service.repository_manager().get();
    // The null test must stay first, since the second operand dereferences the manager.
    if (!manager || manager->repositories_by_priority().empty()) throw SearchError::config(std::string(kNoRepositories));

    RemoteSearchOutcome outcome;
    // Tells a repository that answered with no matches from one that failed: the first makes an
    // empty result a valid outcome.
    bool any_answered = false;
    for (const std::string& name : visited_repositories(*manager, repository)) {
        RepositoryAnswer answer = ask_repository(*manager, name, query);
        if (answer.failure && repository) {
            throw SearchError::repository(answer.client_failed
                                              ? "Failed to load client for '" + name + "': " + *answer.failure
                                              : "Search on '" + name + "' failed: " + *answer.failure);
        }
        if (answer.failure) {
            outcome.failures.push_back({name, *answer.failure});
            continue;
        }
        any_answered = true;
        for (const service::SkillMetadata& skill : answer.skills) outcome.results.push_back(remote_item(skill, name));
    }

    // The final order is by repository name, then skill name, so the visiting order by priority
    // does not show in it. Skills equal in both keep the order in which they were added.
    std::stable_sort(outcome.results.begin(), outcome.results.end(),
                     [](const SearchResultItem& a, const SearchResultItem& b) {
                         // std::string_view compares bytes as unsigned values, as the order asks.
                         const std::string_view a_repository = a.repository ? *a.repository : std::string_view();
                         const std::string_view b_repository = b.repository ? *b.repository : std::string_view();
                         if (a_repository != b_repository) return a_repository < b_repository;
                         return std::string_view(a.name) < std::string_view(b.name);
                     });
    // Cut after the sort, so the limit counts over the merged list: with a limit of 3, three hits
    // from "a" leave no room for those from "b".
    if (outcome.results.size() > limit) outcome.results.resize(limit);
    // One answering repository is enough to return normally; the failures of the others then
    // travel in the outcome.
    if (!any_answered && !outcome.failures.empty()) {
        throw SearchError::repository("All requested repositories failed: " + joined_failures(outcome.failures));
    }
    return outcome;
}

}  // namespace plumewise::core::search
