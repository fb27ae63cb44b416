/*
 * Deals with git dependencies whose url is a GitHub browser address containing /tree/. Migration
 * splits such a url in place into clone url, subdirectory and ref, and marks the manifest as
 * schema 2; the refusing check changes nothing and fails on the first such url, showing the
 * section to write instead. Conflicts between the url and the declared keys end in fail_parse.
 * Entries are migrated one by one, so a failure leaves the earlier ones already rewritten.
 */
#include "manifest/manifest_git_origins.hpp"

#include "manifest/parse_failure.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/github_tree_url.hpp"

namespace plumewise::core::manifest {

namespace {

// Turns the url parser's error into a manifest parse failure that names the dependency.
model::GitHubTreeParts tree_parts(const std::string& id, const std::string& url) {
    try {
        return model::parse_github_tree_url(url);
    } catch (const ServiceError& error) {
        fail_parse("dependency '" + id + "' has an unusable git url '" + url + "': " + error.what());
    }
}

// A branch or tag name may hold slashes, so the subdirectory is what follows the declared name in
// the tree path; with the default ref or a commit the parser's reading (one segment) stands.
std::optional<std::string> implied_subdir(const std::string& id, const model::GitOrigin& git, const std::string& tree_path,
                                          const model::GitHubTreeParts& parts) {
    const bool named = git.ref.kind() == model::GitRef::Kind::Branch || git.ref.kind() == model::GitRef::Kind::Tag;
    if (!named) return parts.subdir;
    // With branch "feature/x" and tree path "feature/x/skills/a" the rest is "skills/a"; a
    // one-segment reading would take "feature" as the ref. Equal means that the url points at the
    // repository root.
    const model::PathPrefixMatch match = model::strip_path_prefix(tree_path, git.ref.name());
    switch (match.kind) {
        case model::PathPrefixMatch::Kind::Equal: return std::nullopt;
        case model::PathPrefixMatch::Kind::Under: return match.rest;
        case model::PathPrefixMatch::Kind::NotUnder: break;
    }
    // Reached for NotUnder alone, such as branch "main" against the tree path "dev/a".
    fail_parse("dependency '" + id + "' declares ref '" + git.ref.name() + "' but its url '" + git.url +
               "' points at '/tree/" + tree_path + "'; the ref does not match the /tree/ path — fix one of them");
}

std::string ref_text(const model::GitRef& ref) { return ref.is_default() ? std::string("Default") : debug_string(ref); }

void note_rewrite(const std::string& id, const model::GitOrigin& git) {
    const std::string subdir = git.subdir ? git.subdir->generic_string() : std::string("-");
    // The key joins the id and the already replaced url, so repeated loads in one process log a
    // given rewrite once.
    logging::warn_once_owned("manifest-tree-url:" + id + ":" + git.url,
                             "manifest: rewrote git origin for '" + id + "': url=" + git.url + " subdir=" + subdir +
                                 " ref=" + ref_text(git.ref) + " (schema 1 -> 2; will be saved on next write)");
}

// Keys the entry declares take precedence over the url, which fills in the missing ones. An origin
// without a tree path is left as it is.
void migrate_git_origin(const std::string& id, model::GitOrigin& git) {
    const std::optional<std::string> tree_path = model::github_tree_subdir(git.url);
    if (!tree_path) return;
    const model::GitHubTreeParts parts = tree_parts(id, git.url);
    const std::optional<std::string> implied = implied_subdir(id, git, *tree_path, parts);
    // Compared as text with forward slashes. A declared subdir stands unchallenged when the url
    // implies none.
    if (git.subdir && implied && git.subdir->generic_string() != *implied) {
        fail_parse("dependency '" + id + "' sets subdir '" + git.subdir->generic_string() + "' but its url '" +
                   git.url + "' points at '" + *implied + "'; the two disagree — fix one of them");
    }
    if (!git.subdir && implied) git.subdir = *implied;
    // Has to follow implied_subdir, which needs to see the ref as declared.
    if (git.ref.is_default()) git.ref = model::git_ref_from_text(parts.ref, git.url);
    // Replaced last, because the steps and error texts above still need the browser url; the log
    // entry below shows the new one.
    git.url = parts.clone_url;
    note_rewrite(id, git);
}

std::string schema2_tree_url_message(const std::string& id, const std::string& url) {
    model::GitHubTreeParts parts{.clone_url = url, .ref = {}, .subdir = {}};
    try {
        parts = model::parse_github_tree_url(url);
    } catch (const ServiceError&) {
        // Shown as written, without the lines the parser would have filled in.
    }
    std::string message = "dependency '" + id + "' declares the GitHub browser url '" + url +
                          "', which git cannot clone. Schema version 2 keeps the repository, the subdirectory "
                          "and the branch apart:\n\n[dependencies." +
                          id + ".origin]\ntype = \"git\"\nurl = \"" + parts.clone_url + "\"\n";
    // This line must precede the ref header, or TOML would read subdir as a key of the ref table.
    // For "/tree/main/skills/a" the message gains subdir "skills/a" and branch "main".
    if (parts.subdir) message += "subdir = \"" + *parts.subdir + "\"\n";
    if (parts.ref) message += "[dependencies." + id + ".origin.ref]\nbranch = \"" + *parts.ref + "\"\n";
    return message;
}

// Null for a plain version string and for an origin of another kind.
const model::GitOrigin* git_origin_of(const DependencySpec& spec) {
    const auto* inline_spec = std::get_if<DependencySpec::Inline>(&spec.value);
    return inline_spec ? inline_spec->origin.get_if<model::GitOrigin>() : nullptr;
}

}  // namespace

void migrate_manifest_git_origins(ProjectManifest& manifest) {
    // Set even when there are no dependencies, and before any entry is converted.
    manifest.schema_version = "2";
    if (!manifest.dependencies) return;
    for (auto& [id, spec] : manifest.dependencies->entries) {
        auto* inline_spec = std::get_if<DependencySpec::Inline>(&spec.value);
        auto* git = inline_spec ? std::get_if<model::GitOrigin>(&inline_spec->origin.value()) : nullptr;
        if (git != nullptr) migrate_git_origin(id, *git);
    }
}

void refuse_github_tree_urls(const ProjectManifest& manifest) {
    if (!manifest.dependencies) return;
    for (const auto& [id, spec] : manifest.dependencies->entries) {
        const model::GitOrigin* git = git_origin_of(spec);
        if (git != nullptr && model::is_github_tree_url(git->url))
            fail_parse(schema2_tree_url_message(id, git->url));
    }
}

}  // namespace plumewise::core::manifest
