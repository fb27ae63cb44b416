/*
 * Inspects the raw TOML table of a project file and throws a parse error at the first setting it
 * refuses. Managed settings are looked for first, then the auth table of each repository entry in
 * file order. read_manifest_through_toml runs this before the typed read, so a refusal here wins
 * over schema and field errors. Values of an unexpected type are passed over without an error.
 */
#include "manifest/manifest_policy.hpp"

#include "manifest/parse_failure.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"

namespace plumewise::core::manifest {

namespace {

constexpr std::string_view kManagedSettingsMessage =
    "skill-project.toml contains managed settings. A project file can't set them, because anyone who can "
    "change it could redirect where this machine's skills come from or choose a command to run. Set them in "
    "the system managed.toml or in your user managed.toml.";

std::string bearer_without_env_var_message(std::string_view name) {
    return "Repository '" + std::string(name) +
           "' has bearer auth without `env_var`; name the environment variable that holds the token, e.g. "
           "auth = { type = \"bearer\", env_var = \"REGISTRY_TOKEN\" }.";
}

// Empty text counts as blank too, since the search finds nothing in it.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

// Presence alone decides: an empty `[managed]` table is refused like a filled one.
bool has_managed_settings(const ::toml::table& raw) {
    return raw.contains("managed") || raw.at_path("tool.plumewise.managed").node() != nullptr;
}

void check_repository_auth(const ::toml::table& entry) {
    const ::toml::table* auth = entry["auth"].as_table();
    if (auth == nullptr) return;
    const std::string_view name = entry["name"].value<std::string_view>().value_or("<unnamed>");
    const std::optional<std::string_view> type = (*auth)["type"].value<std::string_view>();
    // A `command` key is refused under any type, so `type = "bearer"` beside a `command` fails
    // here. A missing type equals neither string and passes unless that key is present.
    if (type == "command" || auth->contains("command")) fail_parse(project_command_auth_error(name));
    if (type == "bearer") {
        const std::optional<std::string_view> env_var = (*auth)["env_var"].value<std::string_view>();
        // An `env_var` that is not a string reads as absent and fails like a blank one.
        if (!env_var || is_blank(*env_var)) fail_parse(bearer_without_env_var_message(name));
    }
}

}  // namespace

std::string project_command_auth_error(std::string_view repository_name) {
    return "Repository '" + std::string(repository_name) +
           "' sets auth type \"command\" in a project file. A project file cannot name a command for Plumewise "
           "to run, because anyone who can change the file could run code on your machine. Configure this "
           "repository in your user repositories.toml instead (`plumewise repo add --user ... --auth-type "
           "command`).";
}

void check_project_file_policy(const ::toml::table& raw) {
    if (has_managed_settings(raw)) fail_parse(std::string(kManagedSettingsMessage));
    const ::toml::array* repositories = raw.at_path("tool.plumewise.repositories").as_array();
    if (repositories == nullptr) return;
    for (const ::toml::node& element : *repositories) {
        if (const ::toml::table* entry = element.as_table()) check_repository_auth(*entry);
    }
}

}  // namespace plumewise::core::manifest
