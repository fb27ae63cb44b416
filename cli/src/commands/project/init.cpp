#include <cctype>
#include <filesystem>
#include <string>
#include <utility>

#include "commands/project/declarations.hpp"
#include "commands/project/init.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/manifest/init_folder.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/manifest_validation.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::project {

namespace {

namespace fs = std::filesystem;
using core::manifest::ProjectManifest;

// Neither address is contacted; they only show the form of the settings.
constexpr std::string_view kEmbeddingBaseUrl = "https://api.openai.com/v1";
constexpr std::string_view kRegistryIndexUrl = "https://registry.example.com/index";
// A base, not a file: the client reads skill <id>'s versions from <index_url>/<id>.
constexpr std::string_view kIndexUrlNote = "# a base URL: a skill's versions are read from <index_url>/<id>";

std::string project_block() {
    return "\n# Additional configuration options for [tool.plumewise]:\n#\n# [tool.plumewise.embedding]\n"
           "# openai_base_url = \"" + std::string(kEmbeddingBaseUrl) + "\"\n"
           "# embedding_model = \"text-embedding-3-small\"\n#\n# [tool.plumewise.manifests]\n"
           "# platform = \"../platform-team/skill-project.toml\"\n#\n# [[tool.plumewise.repositories]]\n"
           "# name = \"default\"\n# type = \"http-registry\"\n"
           "# index_url = \"" + std::string(kRegistryIndexUrl) + "\"  " + std::string(kIndexUrlNote) + "\n# priority = 0\n";
}

std::string skill_block() {
    return "\n# Optional: Plumewise configuration for skill authors\n# Uncomment and configure as needed\n\n"
           "# [tool.plumewise]\n# skills_directory = \".claude/skills\"\n#\n# [tool.plumewise.embedding]\n"
           "# openai_base_url = \"" + std::string(kEmbeddingBaseUrl) + "\"\n"
           "# embedding_model = \"text-embedding-3-small\"\n#\n# [[tool.plumewise.repositories]]\n"
           "# name = \"default\"\n# type = \"http-registry\"\n"
           "# index_url = \"" + std::string(kRegistryIndexUrl) + "\"  " + std::string(kIndexUrlNote) + "\n# priority = 0\n";
}

std::string trimmed(std::string_view text) { return std::string(foundation::text::trim_unicode_white_space(text)); }

std::string checked_version(std::string version) {
    if (const std::optional<std::string> problem = core::manifest::plain_semver_problem(version)) {
        throw json_boundary::CliError::invalid_semver(version + ": " + *problem);
    }
    return version;
}

/// What SKILL.md gives a skill-level file.
struct SkillFacts {
    std::string text;
    core::model::SkillFrontmatter frontmatter;

    std::optional<std::string> metadata(const std::string& key) const {
        if (!frontmatter.metadata) return std::nullopt;
        const auto found = frontmatter.metadata->find(key);
        if (found == frontmatter.metadata->end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::string> version() const { return frontmatter.version ? frontmatter.version : metadata("version"); }
    std::optional<std::string> author() const { return frontmatter.author ? frontmatter.author : metadata("author"); }
};

SkillFacts read_skill_facts(const fs::path& folder) {
    SkillFacts facts;
    try {
        facts.text = core::manifest::read_init_skill_md(folder);
    } catch (const std::exception& error) {
        throw json_boundary::CliError::config(std::string("Failed to read SKILL.md: ") + error.what());
    }
    try {
        facts.frontmatter = core::model::parse_skill_md(facts.text);
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::config(std::string("Failed to parse SKILL.md frontmatter: ") + error.what());
    }
    return facts;
}

class Questions {
public:
    Questions(output::Console& console, bool use_defaults) : console_(console), use_defaults_(use_defaults) {}

    bool use_defaults() const { return use_defaults_; }

    /// The option, else what the skill gives, else nothing under defaults, else the answer.
    std::optional<std::string> ask(const std::optional<std::string>& option, const std::optional<std::string>& known,
                                   std::string_view label, const std::optional<std::string>& default_value = {}) {
        if (option) return option;
        if (known) return known;
        if (use_defaults_) return default_value;
        return output::prompt_line(console_, label, default_value);
    }

    std::string ask_version() {
        output::print_line("Version");
        output::print_line("No version was provided");
        console_.write("Enter version (or press Enter for 1.0.0): ");
        const std::string answer = trimmed(console_.read_line().value_or(""));
        return checked_version(answer.empty() ? "1.0.0" : answer);
    }

private:
    output::Console& console_;
    bool use_defaults_;
};

std::string decide_version(const ProjectInitOptions& options, const std::optional<SkillFacts>& skill,
                           Questions& questions) {
    if (options.version) return checked_version(*options.version);
    if (skill) {
        if (const auto version = skill->version(); version && !version->empty()) return checked_version(*version);
        if (auto scanned = scan_frontmatter_version(skill->text)) return std::move(*scanned);
    }
    if (questions.use_defaults()) return "1.0.0";
    return questions.ask_version();
}

std::string folder_identifier() {
    const fs::path folder = config::current_directory();
    const std::string name = folder.filename().string();
    if (name.empty() || !foundation::text::is_valid_utf8(name)) {
        throw json_boundary::CliError::config("Cannot determine skill ID from current directory name");
    }
    const bool valid = name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
                       std::string::npos;
    if (!valid) {
        throw json_boundary::CliError::invalid_identifier("Skill ID '" + name + "': " +
                                                          core::manifest::invalid_identifier_message(name));
    }
    return name;
}

std::string decide_identifier(const std::optional<SkillFacts>& skill) {
    std::optional<std::string> from_skill;
    if (skill) {
        from_skill = skill->metadata("id");
        const std::string& name = skill->frontmatter.name;
        if (!from_skill && !name.empty() && name != "Unknown") from_skill = name;
    }
    if (!from_skill) return folder_identifier();
    try {
        core::model::validate_skill_id(*from_skill);
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::invalid_identifier("Skill ID '" + *from_skill + "': " + error.what());
    }
    return *from_skill;
}

// The settings a person may uncomment follow the document in the same write.
void write_manifest(const fs::path& path, const ProjectManifest& manifest, bool skill_level) {
    try {
        const std::string text = core::manifest::serialize_manifest_document(manifest);
        core::manifest::write_init_manifest(path, text + (skill_level ? skill_block() : project_block()));
    } catch (const std::exception& error) {
        throw json_boundary::CliError::config(std::string("Failed to write skill-project.toml: ") + error.what());
    }
}

void print_summary(const std::string& version, const std::optional<std::string>& skills_directory, bool skill_level) {
    output::print_line(output::format_ok_line("Created skill-project.toml with version: " + version));
    if (!skill_level) {
        output::print_line("");
        output::print_line(output::format_info_line("Skills directory: " + skills_directory.value_or("")));
    }
    output::print_line("");
    if (skill_level) {
        output::print_line(output::format_info_line("This file contains author-provided metadata for your skill."));
        output::print_line("   It will be used by plumewise for version management.");
    } else {
        output::print_line(output::format_info_line("This file configures your project's skill dependencies."));
        output::print_line("   Add skills with: plumewise skill add <source>");
    }
}

}  // namespace

std::optional<std::string> scan_frontmatter_version(std::string_view text) {
    const auto line_end = [&](std::size_t from) {
        const std::size_t end = text.find('\n', from);
        return end == std::string_view::npos ? text.size() : end;
    };
    if (!text.starts_with("---\n") && !text.starts_with("---\r\n")) return std::nullopt;
    for (std::size_t start = text.find('\n') + 1; start < text.size();) {
        const std::size_t end = line_end(start);
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("---") && (line.size() == 3 || std::isspace(static_cast<unsigned char>(line[3])))) {
            return std::nullopt;
        }
        const std::string_view content = foundation::text::trim_unicode_white_space(line);
        if (content.starts_with("version:")) {
            std::string_view value = content.substr(8);
            value = value.substr(0, value.find(':'));
            std::string result = trimmed(value);
            for (const char quote : {'"', '\''}) {
                if (result.size() >= 2 && result.front() == quote && result.back() == quote) {
                    result = result.substr(1, result.size() - 2);
                }
            }
            if (!result.empty()) return result;
        }
        start = end + 1;
    }
    return std::nullopt;
}

void project_init_command(const ProjectInitOptions& options, output::Console& console) {
    const fs::path folder = config::current_directory();
    const fs::path path = folder / core::model::kProjectManifestFileName;
    const core::manifest::InitFolder found = core::manifest::look_at_init_folder(folder);
    if (found.has_manifest && !options.force) {
        throw json_boundary::CliError::config("skill-project.toml already exists. Use --force to overwrite.");
    }
    const bool skill_level = found.has_skill_md;
    output::print_line(std::string("plumewise ") + (skill_level ? "skill" : "project") + " initialization");
    output::print_line("");
    bool use_defaults = options.yes;
    // Nobody can answer where the output is captured, even when standard input is a terminal.
    if ((!console.input_is_terminal() || output::is_machine_output()) && !use_defaults) {
        output::print_remark_line(output::format_info_line("Non-interactive input detected; using defaults (equivalent to --yes)"));
        use_defaults = true;
    }
    const std::optional<SkillFacts> skill = skill_level ? std::optional(read_skill_facts(folder)) : std::nullopt;
    Questions questions(console, use_defaults);

    const std::string version = decide_version(options, skill, questions);
    const std::optional<std::string> description = questions.ask(
        options.description,
        skill ? std::optional(skill->frontmatter.description.empty() ? "No description" : skill->frontmatter.description)
              : std::nullopt,
        "Description");
    const std::optional<std::string> author = questions.ask(options.author, skill ? skill->author() : std::nullopt, "Author");
    const std::optional<std::string> download_url = questions.ask(options.download_url, std::nullopt, "Download URL");
    const std::optional<std::string> skills_directory =
        skill_level ? options.skills_dir_override
                    : questions.ask(options.skills_dir_override, std::nullopt, "Skills directory", ".claude/skills");
    const std::string id = decide_identifier(skill);

    ProjectManifest manifest{.schema_version = "2",
                             .metadata = core::manifest::MetadataSection{.id = id,
                                                                         .version = version,
                                                                         .description = description,
                                                                         .author = author,
                                                                         .download_url = download_url,
                                                                         .name = std::nullopt},
                             .dependencies = core::manifest::DependenciesSection{},
                             .tool = std::nullopt};
    if (skills_directory) {
        manifest.tool = core::manifest::ToolSection{
            .plumewise = core::manifest::PlumewiseToolConfig{.skills_directory = fs::path(*skills_directory)}};
    }
    write_manifest(path, manifest, skill_level);

    const auto context = core::manifest::dir_has_skill_md(path) ? core::manifest::ManifestContext::Skill
                                                                : core::manifest::ManifestContext::Project;
    if (const auto problem = core::manifest::describe_manifest_context_problem(manifest, context)) {
        throw json_boundary::CliError::config("skill-project.toml validation failed after creation: " + *problem);
    }
    print_summary(version, skills_directory, skill_level);
}

void project_init_command(const ProjectInitOptions& options) { project_init_command(options, output::standard_console()); }

}  // namespace plumewise::cli::project
