/*
 * Builds a bundle zip from a project directory. The project's manifest is first turned into a
 * BundleSource, in one of two ways: a file with [metadata] has its [bundle] table generated from
 * its dependencies, and a file without it must carry a complete [bundle] of its own. build_bundle
 * then loads the member skills, computes the archive lock, checks that the lock covers the
 * declared dependencies, and writes the archive. These checks run before the output directory is
 * touched, so a refused build leaves nothing there.
 */
#include "plumewise/core/bundles/bundle_build.hpp"

#include "bundles/bundle_manifest_lock_agreement.hpp"
#include "bundles/name_listing.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/scoped_skill_path.hpp"
#include "plumewise/core/bundles/bundle_archive_lock.hpp"
#include "plumewise/core/bundles/bundle_archive_writer.hpp"
#include "plumewise/core/bundles/bundle_manifest.hpp"
#include "plumewise/core/bundles/bundle_members.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/resolution/project_dependencies.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/model/file_errors.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/toml/document_edit.hpp"
#include "plumewise/core/toml/parse.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

/// What goes into the archive: its manifest text and the bundle it declares.
struct BundleSource {
    // The project's own text unchanged when it declares [bundle] itself, the rewritten text in
    // metadata mode.
    std::string manifest_text;
    BundleProject project;
};

std::string decoded(std::string bytes) {
    // Checked before parsing, so bad bytes get a message about encoding and not a syntax error.
    if (const std::optional<std::string> problem = utf8_problem(bytes)) {
        throw ServiceError::validation("skill-project.toml is not UTF-8: " + *problem);
    }
    return bytes;
}

manifest::ProjectManifest parsed_manifest(const std::string& text) {
    try {
        return manifest::parse_project_manifest(text);
    } catch (const ServiceError& error) {
        const std::optional<std::string> message = model::parse_error_message(error);
        // No message means the failure was not a parse error; it goes on with its own kind and
        // wording.
        if (!message) throw;
        // A bundle words the reader's message as invalid input, without the parse error's label.
        throw ServiceError::validation("Invalid skill-project.toml: " + *message);
    }
}

// Looks at the raw document, not the parsed manifest. Text that cannot be read as TOML counts as
// having no key, which leads bundle_source to its message about missing [metadata]; other errors
// pass through.
bool declares_bundle_key(const std::string& text) {
    try {
        return toml::parse_toml(text).contains("bundle");
    } catch (const ServiceError& error) {
        if (error.kind() != ServiceError::Kind::TomlRead) throw;
        return false;
    }
}

/// The project's own entries, then those only composed manifests declare.
BundleDependencies metadata_mode_dependencies(const manifest::ProjectManifest& manifest, const fs::path& project_dir) {
    BundleDependencies dependencies;
    if (manifest.dependencies) dependencies = manifest.dependencies->entries;
    // A bundle words a project it cannot compose as invalid input.
    for (resolution::ProjectDependency& declared :
         config_as(ServiceError::Kind::Validation, [&] { return resolution::load_project_dependencies(manifest, project_dir); })) {
        // try_emplace leaves an existing key alone, so when the project and a composed manifest
        // both name a skill, the project's spec wins.
        dependencies.try_emplace(declared.request.skill_id, std::move(declared.spec));
    }
    return dependencies;
}

toml::Table dependencies_table(const BundleDependencies& dependencies) {
    toml::Table table;
    for (const auto& [id, spec] : dependencies) manifest::write_dependency_spec(table, id, spec);
    return table;
}

/// The project's text with `[dependencies]` rewritten in place and `[bundle]` moved to the end.
std::string rewritten_manifest(const std::string& text, const BundleProject& project) {
    return toml::toml_errors_as(ServiceError::Kind::Config, "Failed to construct bundle manifest: ",
                                "Failed to serialize bundle manifest: ", [&] {
                                    // The table written is the merged one, so dependencies that
                                    // came from composed manifests stand in the archive's own
                                    // manifest, which has to name every member.
                                    const std::string with_dependencies = toml::replace_top_level_key(
                                        text, "dependencies", dependencies_table(project.dependencies));
                                    // Replacing the key directly would leave [bundle] where it
                                    // stood; removing it first makes the next edit append it.
                                    const std::string without_bundle =
                                        toml::remove_top_level_key(with_dependencies, "bundle");
                                    return toml::replace_top_level_key(without_bundle, "bundle",
                                                                       bundle_descriptor_table(project.bundle));
                                });
}

/// The members an old `[bundle]` table marks overridable, in byte order.
std::vector<std::string> overridable_members(const std::string& text) {
    std::vector<std::string> found;
    const ::toml::table document = toml::parse_toml(text);
    // A missing `bundle` or `members`, or one that is not a table, gives null here and so an empty
    // result.
    if (const ::toml::table* members = document["bundle"]["members"].as_table()) {
        for (const auto& [id, policy] : *members) {
            const ::toml::table* fields = policy.as_table();
            // An absent or non-boolean `overridable` counts as false, and a member that is not a
            // table is skipped.
            if (fields != nullptr && (*fields)["overridable"].value_or(false)) found.emplace_back(id.str());
        }
    }
    return found;
}

// Metadata mode makes every member required: an override the user permitted would be dropped
// without a word, and found only when the override is refused in another project.
void refuse_dropped_overrides(const std::string& text) {
    const std::vector<std::string> members = overridable_members(text);
    if (members.empty()) return;
    throw ServiceError::validation(
        "[bundle.members] marks " + capped_name_list(members) +
        " overridable, but a skill-project.toml with [metadata] builds every dependency as a required member. To "
        "keep a member overridable, build from a bundle manifest: remove [metadata] and give [bundle] its format, id "
        "and version, with one [bundle.members.<id>] table per dependency");
}

// Requires manifest.metadata to be set, which bundle_source tests before calling. The descriptor
// is assembled from scratch: an existing [bundle] in the text contributes nothing to it and is
// replaced in the output.
BundleSource metadata_mode(const std::string& text, const manifest::ProjectManifest& manifest,
                           const fs::path& project_dir) {
    // Has to look at the original text, because the generated descriptor no longer holds the old
    // member policies.
    refuse_dropped_overrides(text);
    BundleProject project;
    project.bundle.format = kBundleFormat;
    project.bundle.id = require_bundle_metadata(manifest.metadata->id, "id");
    project.bundle.version = require_bundle_metadata(manifest.metadata->version, "version");
    project.dependencies = metadata_mode_dependencies(manifest, project_dir);
    if (project.dependencies.empty()) {
        throw ServiceError::validation("Bundle build requires at least one [dependencies] entry");
    }
    // Each dependency becomes a member with the default policy, so members and dependencies name
    // the same ids in this mode.
    for (const auto& dependency : project.dependencies) project.bundle.members.emplace(dependency.first, BundleMemberPolicy{});
    check_bundle_format(project.bundle, project.dependencies);
    // Braced initialisers are evaluated left to right, so the text is made from `project` before
    // it is moved from. Swapping the fields of BundleSource would break this.
    return BundleSource{rewritten_manifest(text, project), std::move(project)};
}

// `bundle add` refuses an archive whose manifest declares skills its lock does not record; the
// build says so before it writes one.
void refuse_unpacked_dependencies(const BundleDependencies& dependencies, const BundleArchiveLock& lock) {
    const std::vector<std::string> unpacked = unlocked_dependencies(dependencies, lock);
    if (unpacked.empty()) return;
    throw ServiceError::validation("[dependencies] names " + capped_name_list(unpacked) +
                                   ", which no [bundle.members] entry packs, so `bundle add` would refuse the "
                                   "archive. Add a [bundle.members.<id>] table for each, or remove it from "
                                   "[dependencies]");
}

// A member is packed with everything below its folder, so one inside another's would be packed
// twice, into an archive no project can install.
void refuse_nested_members(const BundleDescriptor& bundle) {
    // The views point into the keys of bundle.members, which outlives the call, so no id is
    // copied.
    std::vector<std::string_view> ids;
    for (const auto& member : bundle.members) ids.push_back(member.first);
    model::refuse_skill_inside_skill(std::move(ids));
}

BundleSource bundle_source(const fs::path& project_dir) {
    const std::string text = decoded(model::read_text_file(project_dir / model::kProjectManifestFileName));
    const manifest::ProjectManifest manifest = parsed_manifest(text);
    // [metadata] takes precedence: a file that has both tables is built in metadata mode.
    if (manifest.metadata) return metadata_mode(text, manifest, project_dir);
    if (declares_bundle_key(text)) return BundleSource{text, parse_bundle_project(text)};
    throw ServiceError::validation("Bundle build requires [metadata] with id and version in skill-project.toml");
}

}  // namespace

// An empty string is refused just like an absent value, since both id and version go into the
// archive's file name.
std::string require_bundle_metadata(const std::optional<std::string>& value, std::string_view field) {
    if (!value || value->empty()) throw ServiceError::validation("Bundle build requires [metadata]." + std::string(field));
    return *value;
}

// `bundle` refers into `source`, which therefore has to stay alive until the result has been
// built.
BuiltBundle build_bundle(const BundleBuildContext& context, const fs::path& output_dir) {
    const BundleSource source = bundle_source(context.project_dir);
    const BundleDescriptor& bundle = source.project.bundle;
    // Needs the ids alone, so it runs before any member is loaded from disk.
    refuse_nested_members(bundle);
    const BundleMembers members = load_bundle_member_manifests(context.skills_dir, bundle, source.project.dependencies);
    const BundleArchiveLock lock = build_bundle_archive_lock(bundle, members, DigestForm::Current);
    refuse_unpacked_dependencies(source.project.dependencies, lock);
    std::error_code error;
    // An output directory that already exists is not an error.
    fs::create_directories(output_dir, error);
    model::throw_if_failed(error);
    // Id `demo` with version `1.2.0` gives `demo-1.2.0.zip`, the same file name that
    // bundle_artifact_text uses inside a project.
    const fs::path archive = output_dir / (bundle.id + "-" + bundle.version + ".zip");
    write_bundle_archive(archive, source.manifest_text, lock, members);
    return BuiltBundle{bundle.id, bundle.version, archive, lock.release_digest};
}

}  // namespace plumewise::core::bundles
