/*
 * Loads the user's own repository list from the product configuration folder and merges it with a
 * project's list, where the user's entry wins over a project entry of the same name. A missing
 * file counts as an empty list, whereas a file that does not parse or validate is refused as a
 * whole, with its path in the error.
 */
#include <algorithm>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/platform/product_dirs.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/repository_definition/repository_definition.hpp"
#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::repository {

namespace fs = std::filesystem;

std::vector<RepositoryDefinition> merge_repository_lists(std::vector<RepositoryDefinition> project,
                                                         std::vector<RepositoryDefinition> user) {
    const auto named_by_user = [&user](const RepositoryDefinition& entry) {
        return std::any_of(user.begin(), user.end(),
                           [&entry](const RepositoryDefinition& mine) { return mine.name == entry.name; });
    };
    // Matching entries go before the user's list is moved, while its names can still be compared.
    // Project {a, b} and user {b, c} give a, then the user's b and c.
    std::erase_if(project, named_by_user);
    project.insert(project.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
    return project;
}

std::optional<fs::path> global_repositories_toml_path() {
    std::optional<fs::path> folder = foundation::platform::product_config_dir();
    if (!folder) return std::nullopt;
    return *folder / "repositories.toml";
}

std::vector<RepositoryDefinition> load_user_repositories(const std::optional<fs::path>& path) {
    std::error_code error;
    if (!path || !fs::exists(*path, error)) return {};
    const std::string text = model::read_text_file(*path);
    const std::vector<RepositoryDefinition> definitions = toml::read_error_as(
        ServiceError::Kind::Config, "Failed to parse " + path->string() + ": ", [&] { return parse_repositories_toml(text); });
    // The first definition that fails rejects the whole file, so callers do not get a partial
    // list.
    for (const RepositoryDefinition& definition : definitions) {
        if (auto message = validate_repository_auth(definition)) {
            throw ServiceError::config(path->string() + ": " + *message);
        }
    }
    return definitions;
}

}  // namespace plumewise::core::repository
