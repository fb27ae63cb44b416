#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands/marketplace/declarations.hpp"
#include "commands/marketplace/document.hpp"
#include "commands/marketplace/log_targets.hpp"
#include "commands/marketplace/scan.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/sources/catalogue_file.hpp"

namespace plumewise::cli::marketplace {

namespace fs = std::filesystem;

namespace {

fs::path canonical_scan_folder(const fs::path& path) {
    std::error_code error;
    fs::path canonical = core::sources::canonical_catalogue_folder(path, error);
    if (error) throw json_boundary::CliError::validation("Failed to resolve path: " + error.message());
    core::logging::info(kLogTarget, "Scanning directory for skills: {}", canonical.string());
    return canonical;
}

std::vector<CatalogueSkill> scanned_skills(const fs::path& folder) {
    std::vector<CatalogueSkill> skills = scan_catalogue_skills(folder);
    if (skills.empty()) throw json_boundary::CliError::validation("No skills found in directory: " + folder.string());
    refuse_duplicate_skills(skills);
    core::logging::info(kLogTarget, "Found {} skills", skills.size());
    return skills;
}

fs::path absolute_output(const fs::path& output) {
    std::error_code error;
    fs::path absolute = core::sources::absolute_catalogue_path(output, error);
    if (error) throw json_boundary::CliError::io(core::IoError(error));
    return absolute;
}

MarketplaceFields document_fields(const MarketplaceCreateOptions& options, const fs::path& folder) {
    std::string name = options.name.value_or(folder.filename().string());
    if (name.empty()) throw json_boundary::CliError::validation("Repository name is required. Use --name or ensure directory has a name.");
    if (!options.owner_name) {
        throw json_boundary::CliError::validation(
            "Owner name is required. Use --owner-name: Claude Code rejects a marketplace without an owner.");
    }
    return MarketplaceFields{.name = std::move(name),
                             .owner_name = *options.owner_name,
                             .owner_email = options.owner_email,
                             .description = options.description,
                             .repo_version = options.repo_version};
}

void print_found(std::size_t count) { output::print_line("   Found " + std::to_string(count) + " skills"); }

void check_catalogue(const fs::path& output, const std::string& content, std::size_t count) {
    std::string current;
    try {
        current = core::sources::read_catalogue_file(output);
    } catch (const fs::filesystem_error& error) {
        throw json_boundary::CliError::validation("Cannot check " + output.string() + ": " + error.code().message() +
                                                  ". Run `plumewise marketplace create` to generate it.");
    }
    if (current != content) {
        throw json_boundary::CliError::validation(output.string() +
                                                  " is out of date with the skills on disk. Run `plumewise marketplace create` and "
                                                  "commit the result.");
    }
    output::print_line(output::format_ok_line(output.string() + " is up to date"));
    print_found(count);
}

void write_catalogue(const fs::path& output, const std::string& content, std::size_t count) {
    std::error_code error;
    core::sources::create_catalogue_folder(output, error);
    if (error) throw json_boundary::CliError::validation("Failed to create output directory: " + error.message());
    try {
        core::sources::write_catalogue_file(output, content);
    } catch (const std::system_error& failure) {
        throw json_boundary::CliError::validation("Failed to write marketplace.json: " + failure.code().message());
    }
    output::print_line(output::format_ok_line("Created marketplace.json: " + output.string()));
    print_found(count);
}

}  // namespace

void create_marketplace_json(const MarketplaceCreateOptions& options) {
    const fs::path folder = canonical_scan_folder(options.path);
    const std::vector<CatalogueSkill> skills = scanned_skills(folder);
    const fs::path output = options.output.value_or(folder / ".claude-plugin" / "marketplace.json");
    const fs::path root = core::sources::catalogue_root(absolute_output(output));
    const MarketplaceFields fields = document_fields(options, folder);
    const std::string content = render_marketplace_json(fields, catalog_skill_paths(skills, root));
    if (options.check) {
        check_catalogue(output, content, skills.size());
    } else {
        write_catalogue(output, content, skills.size());
    }
}

void marketplace_create_command(const MarketplaceCreateOptions& options) { create_marketplace_json(options); }

}  // namespace plumewise::cli::marketplace
