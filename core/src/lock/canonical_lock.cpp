// The project lock in the layout its writer makes, read key by key in the writer's order. A key
// out of place, a form the writer never uses or a value the TOML reader would refuse makes the
// text the TOML reader's.

#include "lock/canonical_lock.hpp"

#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/model/zip_url_origin.hpp"
#include "plumewise/core/toml/canonical_reader.hpp"

namespace plumewise::core::lock {

// Named apart from the TOML readers of the same records, which share this folder's batches.
namespace canonical {
namespace {

using toml::CanonicalReader;

std::string read_commit_id(CanonicalReader& in) {
    std::string id = in.string();
    if (!model::is_full_commit_id(id)) in.refuse();
    return id;
}

model::GitRef read_git_ref(CanonicalReader& in) {
    if (in.key("branch")) return model::GitRef::branch(in.string());
    if (in.key("tag")) return model::GitRef::tag(in.string());
    if (in.key("commit")) return model::GitRef::commit(read_commit_id(in));
    in.refuse();
}

model::GitOrigin read_git_origin(CanonicalReader& in) {
    model::GitOrigin git{.url = in.string_at("url")};
    if (std::optional<std::string> subdir = in.optional_string_at("subdir")) git.subdir = std::move(*subdir);
    if (in.header("skills.origin.ref")) git.ref = read_git_ref(in);
    return git;
}

model::LocalOrigin read_local_origin(CanonicalReader& in) {
    model::LocalOrigin local{.path = in.string_at("path")};
    if (in.key("editable")) local.editable = in.boolean();
    return local;
}

model::ZipUrlOrigin read_zip_url_origin(CanonicalReader& in) {
    std::string url = in.string_at("url");
    return CanonicalReader::checked([&] { return model::make_zip_url_origin(std::move(url)); });
}

model::RepositoryOrigin read_repository_origin(CanonicalReader& in) {
    model::RepositoryOrigin repository{.repo = in.string_at("repo"), .skill = in.string_at("skill")};
    if (std::optional<std::string> version = in.optional_string_at("version")) {
        repository.version = CanonicalReader::checked([&] { return model::parse_version_requirement(*version); });
    }
    return repository;
}

model::Origin read_origin(CanonicalReader& in) {
    if (!in.header("skills.origin")) in.refuse();
    const std::string type = in.string_at("type");
    if (type == "git") return read_git_origin(in);
    if (type == "local") return read_local_origin(in);
    if (type == "zip-url") return read_zip_url_origin(in);
    if (type == "repository") return read_repository_origin(in);
    in.refuse();
}

Resolved read_resolved(CanonicalReader& in) {
    if (!in.header("skills.resolved")) in.refuse();
    Resolved resolved{.version = in.string_at("version")};
    if (in.key("commit_hash")) resolved.commit_hash = read_commit_id(in);
    resolved.checksum = in.optional_string_at("checksum");
    return resolved;
}

ProjectLockedSkillEntry read_skill(CanonicalReader& in) {
    ProjectLockedSkillEntry entry;
    entry.id = in.string_at("id");
    entry.name = in.string_at("name");
    if (in.key("dependencies")) entry.dependencies = in.strings();
    if (in.key("groups")) entry.groups = in.strings();
    if (in.key("depth")) entry.depth = in.uint32();
    entry.parent_skill = in.optional_string_at("parent_skill");
    if (in.key("required_by")) entry.required_by = in.strings();
    entry.origin = read_origin(in);
    entry.resolved = read_resolved(in);
    return entry;
}

ProjectLockedBundleMember read_bundle_member(CanonicalReader& in) {
    ProjectLockedBundleMember member;
    member.id = in.string_at("id");
    member.digest = in.string_at("digest");
    if (in.key("overridable")) member.overridable = in.boolean();
    return member;
}

ProjectLockedBundleEntry read_bundle(CanonicalReader& in) {
    ProjectLockedBundleEntry bundle;
    bundle.id = in.string_at("id");
    bundle.version = in.string_at("version");
    bundle.artifact = in.string_at("artifact");
    bundle.digest = in.string_at("digest");
    // No members are written as an empty array, any as sections of their own.
    if (in.empty_array("members")) return bundle;
    while (in.array_header("bundles.members")) bundle.members.push_back(read_bundle_member(in));
    if (bundle.members.empty()) in.refuse();
    return bundle;
}

ProjectLockedPersonalOverride read_override(CanonicalReader& in) {
    ProjectLockedPersonalOverride entry;
    entry.id = in.string_at("id");
    entry.origin = in.string_at("origin");
    entry.digest = in.string_at("digest");
    return entry;
}

ProjectLock read_lock(CanonicalReader& in) {
    ProjectLock lock;
    // Empty lists stand as keys above every section; a list written so has no sections.
    const bool no_skills = in.empty_array("skills");
    const bool no_bundles = in.empty_array("bundles");
    const bool no_overrides = in.empty_array("overrides");
    if (in.key("covered_roots")) lock.covered_roots = in.strings();

    if (!in.header("metadata")) in.refuse();
    lock.metadata.version = in.string_at("version");
    // Other formats, and the refusal of unknown ones, are the TOML reader's.
    if (lock.metadata.version != kLockFormatVersion) in.refuse();
    lock.metadata.plumewise_version = in.optional_string_at("plumewise_version");

    // Each covered root has its entry as a rule: growing a list of large entries step by step
    // would touch about twice their memory.
    if (!no_skills) lock.skills.reserve(lock.covered_roots.size());
    while (!no_skills && in.array_header("skills")) lock.skills.push_back(read_skill(in));
    while (!no_bundles && in.array_header("bundles")) lock.bundles.push_back(read_bundle(in));
    while (!no_overrides && in.array_header("overrides")) lock.overrides.push_back(read_override(in));
    return lock;
}

}  // namespace
}  // namespace canonical

std::optional<ProjectLock> read_canonical_lock(std::string_view text) {
    return toml::read_canonical(text, canonical::read_lock);
}

}  // namespace plumewise::core::lock
