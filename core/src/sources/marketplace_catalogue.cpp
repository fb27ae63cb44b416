// Reading a `marketplace.json` catalogue into listing records.

#include <algorithm>
#include <system_error>

#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/text/utf8.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/manifest/skill_identity.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/model/github_tree_url.hpp"
#include "plumewise/core/sources/marketplace_listing.hpp"
#include "plumewise/core/sources/sources_error.hpp"

namespace plumewise::core::sources {

namespace json = foundation::json;

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// One plugin of the catalogue. `skills` holds paths as the catalogue writes them; entry_path_of
// later joins them to `source`.
struct Plugin {
    std::string name;
    std::optional<std::string> description;
    std::string source;
    std::vector<std::string> skills;
};

// `author` is the owner's name. `description` and `version` come from the metadata section and
// serve as fallbacks for skills that have no better value.
struct Catalogue {
    std::optional<std::string> author;
    std::optional<std::string> description;
    std::optional<std::string> version;
    std::vector<Plugin> plugins;
};

Plugin read_plugin(const Json& value) {
    // The preset stands for a plugin that names no source, which makes its entries relative to the
    // top of the repository.
    Plugin plugin{.source = "./"};
    bool strict = false;  // checked, not used
    json::RecordReader record(value, "struct ClaudeCodePlugin");
    record.required("name", plugin.name);
    record.optional("description", plugin.description);
    record.optional("source", plugin.source);
    record.optional("strict", strict);
    record.required("skills", plugin.skills);
    record.read();
    return plugin;
}

std::string read_owner(const Json& value) {
    std::string name;
    std::optional<std::string> email;  // checked, not used
    json::RecordReader record(value, "struct ClaudeCodeOwner");
    record.required("name", name);
    record.optional("email", email);
    record.read();
    return name;
}

struct CatalogueMetadata {
    std::optional<std::string> description;
    std::optional<std::string> version;
};

CatalogueMetadata read_metadata(const Json& value) {
    CatalogueMetadata metadata;
    json::RecordReader record(value, "struct ClaudeCodeMetadata");
    record.optional("description", metadata.description);
    record.optional("version", metadata.version);
    record.read();
    return metadata;
}

// A JsonReadError raised in here is left for parse_marketplace_listing, which turns it into a
// parse failure of the source.
Catalogue read_catalogue(std::string_view text) {
    const Json document = json::parse_strict(text);
    Catalogue catalogue;
    std::string name;  // checked, not used
    std::optional<CatalogueMetadata> metadata;
    json::RecordReader record(document, "struct ClaudeCodeMarketplaceJson");
    record.required("name", name);
    record.optional("owner", catalogue.author, read_owner);
    record.optional("metadata", metadata, read_metadata);
    record.required("plugins", catalogue.plugins, json::list_of(read_plugin));
    record.read();
    // Without a metadata section both fields stay unset, and the listing falls back to generated
    // text and "1.0.0".
    if (metadata) {
        catalogue.description = metadata->description;
        catalogue.version = metadata->version;
    }
    return catalogue;
}

std::string trim_trailing(std::string_view text, char c) {
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return std::string(text);
}

// With base "./plugins/", the entries "./pdf" and "pdf" both become "./plugins/pdf", while "/pdf"
// ignores the base and becomes "pdf". Trimming the base first keeps the join to a single slash.
std::string entry_path_of(const std::string& base, std::string_view entry) {
    if (entry.starts_with("./")) return trim_trailing(base, '/') + std::string(entry.substr(1));
    // An entry made of slashes only has no other character to find. Using its size then gives an
    // empty path, where npos would make substr throw.
    if (entry.starts_with("/")) return std::string(entry.substr(entry.find_first_not_of('/') == std::string_view::npos
                                                                    ? entry.size()
                                                                    : entry.find_first_not_of('/')));
    return trim_trailing(base, '/') + "/" + std::string(entry);
}

// The path split at "/" without empty and "." segments; ".." stays.
std::string normalised_path(std::string_view path) {
    std::string joined;
    std::size_t start = 0;
    // The bound is inclusive so that an empty path or a trailing slash ends in one harmless empty
    // segment. For the last segment, min turns "not found" into the path's size, so `start`
    // becomes size + 1 and the loop stops. "./skills//pdf/" gives "skills/pdf".
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (!segment.empty() && segment != ".") {
            if (!joined.empty()) joined += '/';
            joined += segment;
        }
        start = end + 1;
    }
    return joined;
}

// Owner and repository of a GitHub address, https or scp form.
std::optional<std::pair<std::string, std::string>> github_repository(std::string_view url) {
    std::string_view authority;
    std::string_view path;
    // "://" tells the two forms apart. Without it the text is read as user@host:owner/repo and
    // split at the first colon.
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        const std::string_view rest = url.substr(scheme + 3);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        authority = rest.substr(0, slash);
        path = rest.substr(slash + 1);
    } else {
        const std::size_t colon = url.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        authority = url.substr(0, colon);
        path = url.substr(colon + 1);
    }
    // User information goes before the port. In user:word@host:443, cutting at the first colon
    // straight away would leave "user" as the host.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    authority = authority.substr(0, authority.find(':'));
    if (!foundation::text::equals_ignoring_ascii_case(authority, model::kGitHubWebHost)) return std::nullopt;
    while (path.starts_with('/')) path.remove_prefix(1);
    while (path.ends_with('/')) path.remove_suffix(1);
    // Slashes are trimmed on both sides of this step: "owner/repo.git/" shows its suffix only once
    // the last slash is gone, and "owner/repo/.git" leaves a slash behind.
    if (path.ends_with(".git")) path.remove_suffix(4);
    while (path.ends_with('/')) path.remove_suffix(1);
    // Exactly two non-empty segments are accepted. "owner" and "owner/repo/extra" give nothing,
    // and the caller then builds a plain link.
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size() ||
        path.find('/', slash + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

std::string without_user_information(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    // The search for "@" stops at the end of the host part, so one in the path, as in host/a@b, is
    // kept. Text without "://" is returned as it is.
    const std::size_t authority_end = std::min(url.find('/', scheme + 3), url.size());
    const std::size_t at = url.substr(0, authority_end).rfind('@');
    if (at == std::string_view::npos || at < scheme + 3) return std::string(url);
    return std::string(url.substr(0, scheme + 3)) + std::string(url.substr(at + 1));
}

ServiceError parse_error(std::string message) { return sources_error(SourcesFailure::Parse, std::move(message)); }

// The clone folder of an entry; refuses anything that could leave the clone.
fs::path contained_folder(const fs::path& clone, const std::string& entry_path) {
    fs::path folder = clone;
    for (const fs::path& component : fs::path(entry_path)) {
        if (component.empty() || component == ".") continue;
        // Each component is tested before it is appended, because appending an absolute path would
        // replace everything joined so far. The root tests catch a leading "/" and, on Windows, a
        // drive such as "C:".
        if (component == ".." || component.has_root_name() || component.has_root_directory()) {
            throw parse_error("Catalog entry '" + entry_path +
                              "' must be a relative path inside the repository, without '..' or a leading '/'");
        }
        folder /= component;
    }
    return folder;
}

// No link anywhere below the clone on the way to the entry, so that the SKILL.md read is the
// repository's own file.
bool passes_through_link(const fs::path& clone, const fs::path& folder) {
    // The walk starts below the clone, so a link on the way to the clone itself does not matter.
    // The caller passes the path of SKILL.md, so that file is tested as well as the folders above
    // it.
    fs::path current = clone;
    for (const fs::path& component : folder.lexically_relative(clone)) {
        current /= component;
        std::error_code error;
        if (fs::is_symlink(current, error)) return true;
    }
    return false;
}

// Reads one skill from its own files: name and description come from SKILL.md, id and version from
// the skill's identity. The entry path is checked before the disk is touched. The caller fills in
// the author and the download address, and a description if this one is empty.
MarketplaceSkill skill_from_clone(const fs::path& clone, const std::string& entry_path) {
    const fs::path folder = contained_folder(clone, entry_path);
    const fs::path skill_md = folder / "SKILL.md";
    std::error_code error;
    if (passes_through_link(clone, skill_md) || !fs::is_regular_file(skill_md, error)) {
        throw parse_error("Catalog entry '" + entry_path +
                          "' does not name a skill: no SKILL.md there. The catalog lists a path that is not in the "
                          "repository at this revision -- it was most likely generated before the skill moved, or by "
                          "a version of `plumewise marketplace create` that wrote './<id>' instead of the skill's "
                          "real path. Regenerate it with `plumewise marketplace create`.");
    }
    std::string text;
    try {
        text = model::read_outside_file(skill_md, model::OutsideLinks::Refuse);
    } catch (const ServiceError& failure) {
        // An I/O failure is raised again as a source error that keeps its cause; other failures
        // pass through unchanged.
        if (const IoError* io = failure.io_error()) throw sources_io_error(*io);
        throw;
    }
    const model::SkillBasics basics = model::skill_metadata_with_defaults(text, folder);
    // The lambda, called on the spot, lets the identity be initialised inside a try block, so that
    // a failure can name the catalogue entry.
    manifest::SkillIdentity identity = [&] {
        try {
            return manifest::load_skill_identity(folder);
        } catch (const ServiceError& failure) {
            throw parse_error("Catalog entry '" + entry_path + "': " + failure.what());
        }
    }();
    return MarketplaceSkill{.id = identity.id.str(), .name = basics.name, .description = basics.description,
                            .version = identity.version};
}

// "./skills/pdf/" gives "pdf". Text without a slash is returned whole, and an entry of slashes
// only gives an empty string.
std::string last_segment(const std::string& entry_path) {
    const std::string trimmed = trim_trailing(entry_path, '/');
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

std::optional<std::string> marketplace_download_url(std::string_view repository_url, std::string_view ref,
                                                    std::string_view entry_path) {
    // Drops "./" and doubled slashes, so that "./skills/pdf" reads "skills/pdf" in the link.
    const std::string path = normalised_path(entry_path);
    // Both address forms of a GitHub repository end in the same web link: owner, repository,
    // "tree", the ref, then the path.
    if (const auto github = github_repository(repository_url)) {
        return "https://" + std::string(model::kGitHubWebHost) + "/" + github->first + "/" + github->second +
               "/tree/" + std::string(ref) + "/" + path;
    }
    // With no repository address there is nothing to link to. For other hosts the path is simply
    // appended and the ref is not used.
    if (repository_url.empty()) return std::nullopt;
    return trim_trailing(without_user_information(repository_url), '/') + "/" + path;
}

// Lists each skill of each plugin, in catalogue order. With a clone, the details are read from the
// skill's files; without one, they are derived from the catalogue alone. An entry that cannot be
// read fails the whole listing rather than being left out.
MarketplaceJson parse_marketplace_listing(std::string_view catalogue_text, std::string_view repository_url,
                                          std::string_view ref, const std::optional<fs::path>& clone) {
    Catalogue catalogue;
    try {
        catalogue = read_catalogue(catalogue_text);
    } catch (const json::JsonReadError& failure) {
        throw parse_error(std::string("Failed to parse Claude Code marketplace.json: ") + failure.what());
    }
    MarketplaceJson listing;
    for (const Plugin& plugin : catalogue.plugins) {
        // The plugin's own description is preferred, then the catalogue's, then "Skill from" and
        // the plugin's name.
        const std::string fallback_description =
            plugin.description.value_or(catalogue.description.value_or("Skill from " + plugin.name));
        for (const std::string& entry : plugin.skills) {
            const std::string entry_path = entry_path_of(plugin.source, entry);
            MarketplaceSkill skill;
            if (clone) {
                skill = skill_from_clone(*clone, entry_path);
                if (skill.description.empty()) skill.description = fallback_description;
            } else {
                // Only the catalogue's text is at hand here, so the last path segment serves as
                // both id and name, and the catalogue's version stands for each skill.
                skill.id = last_segment(entry_path);
                skill.name = skill.id;
                skill.description = fallback_description;
                skill.version = catalogue.version.value_or("1.0.0");
            }
            skill.author = catalogue.author;
            skill.download_url = marketplace_download_url(repository_url, ref, entry_path);
            listing.skills.push_back(std::move(skill));
        }
    }
    // One incomplete skill refuses the whole listing. Without a clone, the entry "/" leads here,
    // since its path and therefore its id are empty. A catalogue that lists no skills passes and
    // gives an empty listing.
    const bool incomplete = std::any_of(listing.skills.begin(), listing.skills.end(), [](const MarketplaceSkill& skill) {
        return skill.id.empty() || skill.name.empty() || skill.description.empty();
    });
    if (incomplete) throw parse_error("Invalid marketplace.json: skills must have id, name, and description");
    return listing;
}

}  // namespace plumewise::core::sources
