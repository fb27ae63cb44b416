/*
 * Turns the command's scope, the project manifest and environment variables into a service
 * configuration, then equips a built service with its embedding provider and repository manager.
 * Configuration comes first: it settles the skills directory and the embedding settings, which the
 * later step reads back from the service itself. Repository lists from the user and the project
 * are loaded only when the manager is attached. Core service errors raised by the directory and
 * repository lookups are translated into configuration errors on the way.
 */
#include "plumewise/cli/config/service_configuration.hpp"

#include <cstdlib>
#include <memory>
#include <system_error>

#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/index/embedding_key_policy.hpp"
#include "plumewise/core/index/openai_embedding_provider.hpp"
#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/core/repository_definition/repository_definition.hpp"
#include "plumewise/foundation/http/url.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::config {

namespace {

constexpr std::string_view kLogTarget = "plumewise::config";

bool entry_exists(const std::filesystem::path& path) {
    // The error-code overload keeps a failed lookup from throwing; any result other than "not
    // found" counts as present.
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

void warn_about_override(const std::filesystem::path& override_path, bool global) {
    // An explicit directory wins over the global scope. That conflict is both shown and logged,
    // while the project case below is only shown, as a reminder that later commands will not
    // remember the override.
    if (global) {
        const std::string text = "Both --skills-dir and --global provided; using --skills-dir: " + override_path.string();
        output::print_remark_line(output::format_warning_line(text));
        core::logging::warn(kLogTarget, text);
    } else {
        output::print_remark_line(output::format_warning_line(
            "--skills-dir overrides the project installation directory for this invocation; use the same override "
            "for later project commands"));
    }
}

std::filesystem::path checked_override(const std::filesystem::path& override_path, bool global) {
    warn_about_override(override_path, global);
    // The warning above has already been printed at this point, so a missing directory produces
    // the warning and then the error.
    require_existing_skills_dir(override_path);
    core::logging::debug(kLogTarget, "Using skills directory from --skills-dir override: {}", override_path.string());
    return override_path;
}

std::filesystem::path global_skills_directory() {
    std::filesystem::path lock_path;
    try {
        lock_path = core::lock::global_lock_path();
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::config("Failed to determine global config directory: " + error.detail());
    }
    // Without a parent, the path below would become a bare "skills" relative to the current
    // directory, so this stops before that can happen.
    if (!lock_path.has_parent_path()) throw json_boundary::CliError::config("Global lock path has no parent directory");
    // The skills folder is a sibling of the global lock: a lock at /c/x.lock gives /c/skills.
    std::filesystem::path skills = lock_path.parent_path() / "skills";
    core::logging::debug(kLogTarget, "Using global skills directory: {}", skills.string());
    return skills;
}

std::filesystem::path project_skills_directory() {
    // This stays outside the try block because it already reports its failure as a CliError, which
    // the handler below does not deal with.
    const std::filesystem::path directory = current_directory();
    try {
        std::filesystem::path skills = core::manifest::discover_project_manifest(directory).skills_directory;
        core::logging::debug(kLogTarget, "Using skills_directory from skill-project.toml: {}", skills.string());
        return skills;
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::config(error.detail());
    }
}

// A value that is not valid Unicode counts as unset.
std::optional<std::string> unicode_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !foundation::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

void attach_embedding_provider(core::service::PlumewiseService& service) {
    const std::optional<core::service::EmbeddingSettings>& settings = service.config().embedding;
    // Missing embedding settings or a missing key end the setup quietly, leaving the service
    // without a provider. Only a key that may not go to the configured address produces a warning,
    // since there the user did supply both.
    if (!settings) return;
    std::optional<std::string> api_key = unicode_variable("OPENAI_API_KEY");
    if (!api_key) return;
    // The policy is asked before the provider is built, so a key refused for this base URL is not
    // handed to a provider at all.
    if (!core::index::embedding_key_may_go_to(settings->openai_base_url)) {
        output::print_remark_line(output::format_warning_line(core::index::embedding_key_refusal(settings->openai_base_url)));
        return;
    }
    service.attach_embedding_provider(std::make_shared<core::index::OpenAiEmbeddingProvider>(
        settings->openai_base_url, settings->embedding_model, std::move(*api_key)));
}

// A broken user file is reported with the core error's whole text, kind prefix included.
std::vector<core::repository::RepositoryDefinition> user_repositories() {
    try {
        return core::repository::load_user_repositories(core::repository::global_repositories_toml_path());
    } catch (const core::ServiceError& failure) {
        throw json_boundary::CliError::config(failure.what());
    }
}

// The project's entries and those of the manifests it composes; a broken one by its reason alone.
std::vector<core::repository::RepositoryDefinition> project_repositories(const LoadedManifest& loaded) {
    const std::filesystem::path folder = loaded.path.has_parent_path() ? loaded.path.parent_path() : ".";
    try {
        return core::repository::collect_manifest_repositories(folder);
    } catch (const core::ServiceError& failure) {
        // A configuration error's full text would presumably repeat its kind, so only its detail
        // is kept and CliError adds the prefix; other kinds keep their whole text.
        throw json_boundary::CliError::config(failure.kind() == core::ServiceError::Kind::Config ? failure.detail() : failure.what());
    }
}

}  // namespace

void require_existing_skills_dir(const std::filesystem::path& path) {
    if (entry_exists(path)) return;
    throw json_boundary::CliError::config("Skills directory does not exist: " + path.string() +
                                          "\n\n--skills-dir must point to an existing directory. Create it first, or omit "
                                          "--skills-dir to use the default location.");
}

// The override is not considered here; build_service_config consults it first and calls this only
// without one. The global branch composes its path without checking that the folder exists.
std::filesystem::path resolve_scope_skills_directory(bool global) {
    return global ? global_skills_directory() : project_skills_directory();
}

core::service::ServiceConfig build_service_config(bool global, const std::optional<std::filesystem::path>& skills_dir_override) {
    core::service::ServiceConfig config;
    // The override replaces the scope's directory altogether, so neither the global lock path nor
    // the project manifest is consulted for storage when it is given.
    config.storage_path =
        skills_dir_override ? checked_override(*skills_dir_override, global) : resolve_scope_skills_directory(global);

    // The project around the current directory is read in the global scope too. Its embedding
    // settings therefore apply there as well, and a manifest that fails to load makes this throw
    // whatever the scope.
    if (const std::optional<core::manifest::PlumewiseToolConfig> settings = load_project_tool_config();
        settings && settings->embedding) {
        config.embedding = core::service::EmbeddingSettings{.openai_base_url = settings->embedding->openai_base_url,
                                                   .embedding_model = settings->embedding->embedding_model,
                                                   .index_path = settings->embedding->index_path};
    }
    // This variable is independent of the manifest; when it is unset or not valid UTF-8, the
    // configuration's default stays in place.
    if (const std::optional<std::string> index_path = unicode_variable("REGISTRY_INDEX_PATH")) {
        config.registry_index_path = std::filesystem::path(*index_path);
    }
    return config;
}

std::vector<core::repository::RepositoryDefinition> load_repository_definitions() {
    // The user's file is loaded before the project is looked for, so an error in it is reported
    // even outside a project.
    std::vector<core::repository::RepositoryDefinition> user = user_repositories();
    const std::optional<LoadedManifest> loaded = load_project_manifest_cwd();
    if (!loaded) return user;
    return core::repository::merge_repository_lists(project_repositories(*loaded), std::move(user));
}

// Needs a service that already holds its configuration, since the provider's settings and the
// cache folder are read from it. Loading the repositories can throw after the provider has been
// attached, so a caller should not use the service if this fails.
void configure_embedding_provider(core::service::PlumewiseService& service) {
    attach_embedding_provider(service);
    // A git marketplace's catalogue is read from the content cache where it holds the commit.
    core::repository::RepositoryClientOptions options;
    // Set before the options are moved into the manager below.
    options.listing.content_cache_root = service.cache_dir();
    service.attach_repository_manager(
        std::make_shared<core::repository::RepositoryManager>(load_repository_definitions(), std::move(options)));
}

}  // namespace plumewise::cli::config
