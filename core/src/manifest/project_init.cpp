/*
 * Creates skill-project.toml in a folder, as a skill-level file when SKILL.md is there and as a
 * project file otherwise. Each value is taken from the request first, then from the parsed
 * SKILL.md, and last from a default or an interactive answer. The manifest is then serialized,
 * written together with a block of commented-out settings, and checked against the context it
 * landed in. Failures in reading, parsing, identifying or writing are turned into request errors,
 * so the caller sees one family of errors for them.
 */
#include "plumewise/core/manifest/project_init.hpp"

#include <cctype>
#include <exception>
#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/manifest/init_folder.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/manifest_validation.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::manifest {

namespace {

namespace fs = std::filesystem;

// Neither address is contacted; they only show the form of the settings.
constexpr std::string_view kEmbeddingBaseUrl = "https://api.openai.com/v1";
constexpr std::string_view kRegistryIndexUrl = "https://registry.example.com/index";
// A base, not a file: the client reads skill <id>'s versions from <index_url>/<id>.
constexpr std::string_view kIndexUrlNote = "# a base URL: a skill's versions are read from <index_url>/<id>";

// Each line is a TOML comment or blank, so appending the block cannot change how the document
// before it parses.
std::string project_block() {
    return "\n# Additional configuration options for [tool.plumewise]:\n#\n# [tool.plumewise.embedding]\n"
           "# openai_base_url = \"" + std::string(kEmbeddingBaseUrl) + "\"\n"
           "# embedding_model = \"text-embedding-3-small\"\n#\n# [tool.plumewise.manifests]\n"
           "# platform = \"../platform-team/skill-project.toml\"\n#\n# [[tool.plumewise.repositories]]\n"
           "# name = \"default\"\n# type = \"http-registry\"\n"
           "# index_url = \"" + std::string(kRegistryIndexUrl) + "\"  " + std::string(kIndexUrlNote) + "\n# priority = 0\n";
}

// Unlike the project block, this one also shows the plumewise table and its skills directory,
// because init_project does not ask for that directory at skill level.
std::string skill_block() {
    return "\n# Optional: Plumewise configuration for skill authors\n# Uncomment and configure as needed\n\n"
           "# [tool.plumewise]\n# skills_directory = \".claude/skills\"\n#\n# [tool.plumewise.embedding]\n"
           "# openai_base_url = \"" + std::string(kEmbeddingBaseUrl) + "\"\n"
           "# embedding_model = \"text-embedding-3-small\"\n#\n# [[tool.plumewise.repositories]]\n"
           "# name = \"default\"\n# type = \"http-registry\"\n"
           "# index_url = \"" + std::string(kRegistryIndexUrl) + "\"  " + std::string(kIndexUrlNote) + "\n# priority = 0\n";
}

std::string trimmed(std::string_view text) { return std::string(foundation::text::trim_unicode_white_space(text)); }

// Passes a good version through unchanged and throws on a bad one, with the version and the reason
// in the message, so it can wrap a value in a return statement.
std::string checked_version(std::string version) {
    if (const std::optional<std::string> problem = plain_semver_problem(version)) {
        throw RequestError::invalid_semver(version + ": " + *problem);
    }
    return version;
}

/// What SKILL.md gives a skill-level file.
struct SkillFacts {
    // The raw text is kept beside the parsed frontmatter because decide_version may have to scan
    // it line by line.
    std::string text;
    model::SkillFrontmatter frontmatter;

    std::optional<std::string> metadata(const std::string& key) const {
        if (!frontmatter.metadata) return std::nullopt;
        const auto found = frontmatter.metadata->find(key);
        if (found == frontmatter.metadata->end()) return std::nullopt;
        return found->second;
    }
    // The top-level field wins as soon as it is present, even when it is an empty string;
    // decide_version is what rejects the empty case.
    std::optional<std::string> version() const { return frontmatter.version ? frontmatter.version : metadata("version"); }
    std::optional<std::string> author() const { return frontmatter.author ? frontmatter.author : metadata("author"); }
};

SkillFacts read_skill_facts(const fs::path& folder) {
    SkillFacts facts;
    try {
        facts.text = read_init_skill_md(folder);
    } catch (const std::exception& error) {
        throw RequestError::config(std::string("Failed to read SKILL.md: ") + error.what());
    }
    // Parsing has its own handler so that a broken frontmatter is reported differently from a file
    // that could not be read. Only ServiceError is translated here.
    try {
        facts.frontmatter = model::parse_skill_md(facts.text);
    } catch (const ServiceError& error) {
        throw RequestError::config(std::string("Failed to parse SKILL.md frontmatter: ") + error.what());
    }
    return facts;
}

// Applies one order of precedence to the optional settings and remembers whether prompting is
// switched off. It holds a reference to the caller's questions, which must outlive it.
class Questions {
public:
    Questions(const ProjectInitQuestions& questions, bool use_defaults) : questions_(questions), use_defaults_(use_defaults) {}

    bool use_defaults() const { return use_defaults_; }

    /// The option, else what the skill gives, else nothing under defaults, else the answer.
    std::optional<std::string> ask(const std::optional<std::string>& option, const std::optional<std::string>& known,
                                   std::string_view label, const std::optional<std::string>& default_value = {}) {
        if (option) return option;
        if (known) return known;
        // With defaults on, the result is empty unless the caller named a default. Of the calls in
        // init_project, only the skills directory does.
        if (use_defaults_) return default_value;
        return questions_.ask(label, default_value);
    }

    std::string ask_version() {
        // A blank answer, or one of white space alone, counts as accepting 1.0.0. Anything else
        // must pass the version check.
        const std::string answer = trimmed(questions_.ask_version());
        return checked_version(answer.empty() ? "1.0.0" : answer);
    }

private:
    const ProjectInitQuestions& questions_;
    bool use_defaults_;
};

std::string decide_version(const ProjectInitRequest& request, const std::optional<SkillFacts>& skill,
                           Questions& questions) {
    // An explicit version ends the search even when SKILL.md has its own, and a bad one throws
    // instead of falling back to the next source.
    if (request.version) return checked_version(*request.version);
    if (skill) {
        if (const auto version = skill->version(); version && !version->empty()) return checked_version(*version);
        // Reached when the parsed frontmatter has no version or an empty one. The scan looks at
        // the raw lines, so it can find a version key that the parsed fields did not offer.
        if (auto scanned = scan_frontmatter_version(skill->text)) return std::move(*scanned);
    }
    if (questions.use_defaults()) return "1.0.0";
    return questions.ask_version();
}

std::string folder_identifier(const fs::path& folder) {
    // A folder path that ends in a slash has an empty filename and is refused here.
    const std::string name = folder.filename().string();
    if (name.empty() || !foundation::text::is_valid_utf8(name)) {
        throw RequestError::config("Cannot determine skill ID from current directory name");
    }
    // Only ASCII letters, digits, underscore and hyphen pass: my-skill_2 is accepted, while the
    // space in "my skill" makes find_first_not_of return 2 and the name is refused.
    const bool valid = name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
                       std::string::npos;
    if (!valid) {
        throw RequestError::invalid_identifier("Skill ID '" + name + "': " + invalid_identifier_message(name));
    }
    return name;
}

// The metadata id comes first, then the skill's name, then the folder name. A chosen id that fails
// validation throws; it does not fall through to the next source.
std::string decide_identifier(const fs::path& folder, const std::optional<SkillFacts>& skill) {
    std::optional<std::string> from_skill;
    if (skill) {
        from_skill = skill->metadata("id");
        const std::string& name = skill->frontmatter.name;
        // The name "Unknown" is treated like an empty one, so such a skill is identified by its
        // folder.
        if (!from_skill && !name.empty() && name != "Unknown") from_skill = name;
    }
    if (!from_skill) return folder_identifier(folder);
    try {
        model::validate_skill_id(*from_skill);
    } catch (const ServiceError& error) {
        throw RequestError::invalid_identifier("Skill ID '" + *from_skill + "': " + error.what());
    }
    return *from_skill;
}

// The settings a person may uncomment follow the document in the same write.
void write_manifest(const fs::path& path, const ProjectManifest& manifest, bool skill_level) {
    try {
        // Serializing happens inside the try block and before the write, so a document that cannot
        // be rendered leaves the file on disk as it was.
        const std::string text = serialize_manifest_document(manifest);
        write_init_manifest(path, text + (skill_level ? skill_block() : project_block()));
    } catch (const std::exception& error) {
        throw RequestError::config(std::string("Failed to write skill-project.toml: ") + error.what());
    }
}

}  // namespace

// Finds a version in the frontmatter without a YAML parser. It needs an opening fence on the very
// first line and stops at the closing fence, or at the end of the text when there is none.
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
        // Three hyphens close the block when they stand alone or are followed by white space;
        // "----" does not. The cast is needed because isspace is undefined for negative char
        // values.
        if (line.starts_with("---") && (line.size() == 3 || std::isspace(static_cast<unsigned char>(line[3])))) {
            return std::nullopt;
        }
        // Trimming the line first means that an indented version key, such as one nested under
        // metadata, matches too.
        const std::string_view content = foundation::text::trim_unicode_white_space(line);
        if (content.starts_with("version:")) {
            std::string_view value = content.substr(8);
            // The value ends at a second colon, so "version: 1.2:beta" gives 1.2. Without a second
            // colon, find returns npos and substr keeps the rest.
            value = value.substr(0, value.find(':'));
            std::string result = trimmed(value);
            for (const char quote : {'"', '\''}) {
                // The length test keeps a lone quote from matching itself and making size minus 2
                // wrap around. A quoted "1.2.0" has seven characters, and the middle five are
                // kept.
                if (result.size() >= 2 && result.front() == quote && result.back() == quote) {
                    result = result.substr(1, result.size() - 2);
                }
            }
            // An empty value does not end the scan, so a later version line can still supply one.
            if (!result.empty()) return result;
        }
        start = end + 1;
    }
    return std::nullopt;
}

ProjectInitResult init_project(const ProjectInitRequest& request, const ProjectInitQuestions& questions) {
    const fs::path& folder = request.folder;
    const fs::path path = folder / model::kProjectManifestFileName;
    const InitFolder found = look_at_init_folder(folder);
    // This comes before any question or parsing, so a person is not asked for answers that would
    // then be thrown away.
    if (found.has_manifest && !request.force) {
        throw RequestError::config("skill-project.toml already exists. Use --force to overwrite.");
    }
    const bool skill_level = found.has_skill_md;
    // start must run before the first question, since its result decides whether questions are
    // asked at all.
    const bool use_defaults = questions.start(skill_level);
    // From here on, skill holds a value exactly when skill_level is true.
    const std::optional<SkillFacts> skill = skill_level ? std::optional(read_skill_facts(folder)) : std::nullopt;
    Questions answers(questions, use_defaults);

    // The version is settled first, so an invalid one stops the run before the other questions.
    const std::string version = decide_version(request, skill, answers);
    // A skill gives a description even when its own is empty, so this question can be asked only
    // at project level.
    const std::optional<std::string> description = answers.ask(
        request.description,
        skill ? std::optional(skill->frontmatter.description.empty() ? "No description" : skill->frontmatter.description)
              : std::nullopt,
        "Description");
    const std::optional<std::string> author = answers.ask(request.author, skill ? skill->author() : std::nullopt, "Author");
    const std::optional<std::string> download_url = answers.ask(request.download_url, std::nullopt, "Download URL");
    // At skill level the directory is recorded only when the request names it; a project is asked,
    // with .claude/skills as the default.
    const std::optional<std::string> skills_directory =
        skill_level ? request.skills_directory
                    : answers.ask(request.skills_directory, std::nullopt, "Skills directory", ".claude/skills");
    const std::string id = decide_identifier(folder, skill);

    ProjectManifest manifest{.schema_version = "2",
                             .metadata = MetadataSection{.id = id,
                                                         .version = version,
                                                         .description = description,
                                                         .author = author,
                                                         .download_url = download_url,
                                                         .name = std::nullopt},
                             .dependencies = DependenciesSection{},
                             .tool = std::nullopt};
    // The tool section is created only when there is a directory to put in it; otherwise the key
    // is left out of the file.
    if (skills_directory) {
        manifest.tool = ToolSection{.plumewise = PlumewiseToolConfig{.skills_directory = fs::path(*skills_directory)}};
    }
    write_manifest(path, manifest, skill_level);

    const auto context = dir_has_skill_md(path) ? ManifestContext::Skill : ManifestContext::Project;
    // The check works on the manifest in memory after the write, so the new file is already on
    // disk when this throws.
    if (const auto problem = describe_manifest_context_problem(manifest, context)) {
        throw RequestError::config("skill-project.toml validation failed after creation: " + *problem);
    }
    return {.version = version, .skills_directory = skills_directory, .skill_level = skill_level};
}

}  // namespace plumewise::core::manifest
