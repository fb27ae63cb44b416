#include "plumewise/core/bundles/bundle_members.hpp"

#include <deque>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/manifest/skill_identity.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/runtime/parallel_indices.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/model/version_requirement.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;
using manifest::DependencySpec;

namespace {

struct QueuedMember {
    std::string id;
    DependencySpec spec;
};

/// The requirement a specification puts on the member's version: a bare version text, or a
/// repository origin that carries one. Other origins name a source, not a version.
std::optional<foundation::semver::VersionReq> required_version(const std::string& id, const DependencySpec& spec) {
    if (const auto* text = std::get_if<std::string>(&spec.value)) {
        return with_context("Bundle dependency '" + id + "' has invalid version constraint '" + *text + "': ",
                            [&] { return model::parse_version_requirement(*text); });
    }
    const auto& declared = std::get<DependencySpec::Inline>(spec.value);
    if (const auto* repository = declared.origin.get_if<model::RepositoryOrigin>()) return repository->version;
    return std::nullopt;
}

/// The member's version as its installed record reads it: its own skill-project.toml first, then
/// the frontmatter, then "1.0.0".
std::string member_version(const std::string& id, const fs::path& folder) {
    const std::string text = model::read_outside_file(folder / model::kSkillFileName);
    const model::FrontmatterMetadataRead read = model::read_frontmatter_metadata(text);
    if (!read.metadata) {
        const std::string reason =
            read.yaml_error ? "YAML parse error: " + *read.yaml_error : std::string("no YAML frontmatter block found");
        throw ServiceError::validation("Bundle member '" + id + "' has invalid SKILL.md frontmatter: " + reason);
    }
    return manifest::skill_level_facts(folder, model::parse_skill_md(text)).version;
}

void check_version(const std::string& id, const fs::path& folder, const foundation::semver::VersionReq& requirement) {
    const std::string text = member_version(id, folder);
    foundation::semver::Version version;
    try {
        version = foundation::semver::Version::parse(text);
    } catch (const foundation::semver::SemverError& error) {
        throw ServiceError::validation("Bundle member '" + id + "' has invalid version: Failed to parse version: Failed to "
                                       "parse version '" + text + "': " + error.what());
    }
    if (!requirement.matches(version)) {
        throw ServiceError::validation("Bundle member '" + id + "' is version " + text +
                                       ", which does not satisfy declared dependency " + requirement.to_string());
    }
}

bool is_existing_file(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

/// The `[dependencies]` of the member's own skill-project.toml; none when it has no such file.
BundleDependencies member_dependencies(const std::string& id, const fs::path& folder) {
    const fs::path manifest = folder / model::kProjectManifestFileName;
    if (!is_existing_file(manifest)) return {};
    const std::string text = model::read_outside_file(manifest);
    return toml::read_error_as(ServiceError::Kind::Validation, "Invalid dependency manifest for '" + id + "': ",
                               [&]() -> BundleDependencies {
                                   const ::toml::table document = toml::parse_toml(text);
                                   const ::toml::node* dependencies = document.get("dependencies");
                                   if (dependencies == nullptr) return {};
                                   return toml::map_of(manifest::read_dependency_spec)(toml::Node(*dependencies));
                               });
}

class MemberWalk {
public:
    MemberWalk(const fs::path& root, const BundleDescriptor& bundle) : root_(root), known_(bundle.members) {}

    void enqueue(std::string id, DependencySpec spec) { queue_.push_back({std::move(id), std::move(spec)}); }

    BundleMembers run() {
        std::exception_ptr walk_failure;
        try {
            while (!queue_.empty()) {
                QueuedMember next = std::move(queue_.front());
                queue_.pop_front();
                visit(next);
            }
        } catch (...) {
            walk_failure = std::current_exception();
        }
        // A member visited before the walk failed would have had its digest failure reported first.
        digest_visited();
        if (walk_failure) std::rethrow_exception(walk_failure);
        return std::move(members_);
    }

private:
    void visit(const QueuedMember& member) {
        const auto policy = known_.find(member.id);
        if (policy == known_.end()) throw ServiceError::validation("Bundle member '" + member.id + "' has no policy");
        const fs::path folder = root_ / member.id;
        const fs::path skill_md = folder / model::kSkillFileName;
        if (!is_existing_file(skill_md)) {
            throw ServiceError::validation("Bundle member '" + member.id + "' is missing skills/" + member.id +
                                           "/SKILL.md");
        }
        // The dependency table is read first so that a broken manifest is reported as one.
        BundleDependencies dependencies = member_dependencies(member.id, folder);
        if (const std::optional<foundation::semver::VersionReq> requirement = required_version(member.id, member.spec)) {
            check_version(member.id, folder, *requirement);
        }
        for (auto& [dependency, spec] : dependencies) discover(dependency, std::move(spec));
        const auto placed =
            members_.emplace(member.id, BundleMemberSource{member.id, folder, {}, policy->second.overridable}).first;
        visited_.push_back(&placed->second);
    }

    // The members' digests side by side, each folder read by its own thread; the first failure in
    // the order of the visits is thrown, as a walk digesting each member in turn would meet it.
    void digest_visited() {
        std::vector<std::exception_ptr> failures(visited_.size());
        runtime::run_indices_in_parallel(visited_.size(), runtime::parallel_helper_count(), [&](std::size_t index) {
            try {
                visited_[index]->digests = digest_pair_of(visited_[index]->path);
            } catch (...) {
                failures[index] = std::current_exception();
            }
        });
        for (const std::exception_ptr& failure : failures) {
            if (failure) std::rethrow_exception(failure);
        }
    }

    // The first specification met for an id wins; later ones name a skill already on its way.
    void discover(const std::string& id, DependencySpec spec) {
        if (known_.contains(id)) return;
        model::validate_skill_id(id);
        known_.emplace(id, BundleMemberPolicy{.overridable = false});
        enqueue(id, std::move(spec));
    }

    fs::path root_;
    std::map<std::string, BundleMemberPolicy> known_;
    std::deque<QueuedMember> queue_;
    BundleMembers members_;
    std::vector<BundleMemberSource*> visited_;  ///< in `members_`, in the order of the visits
};

}  // namespace

DigestPair digest_pair_of(const fs::path& folder) {
    DigestPair digests;
    digests.current = model::content_digest_v2(folder);
    digests.legacy = model::legacy_content_digest(folder);
    return digests;
}

BundleMembers load_bundle_member_manifests(const fs::path& root, const BundleDescriptor& bundle,
                                           const BundleDependencies& dependencies) {
    MemberWalk walk(root, bundle);
    for (const auto& member : bundle.members) {
        const auto spec = dependencies.find(member.first);
        if (spec != dependencies.end()) walk.enqueue(member.first, spec->second);
    }
    return walk.run();
}

}  // namespace plumewise::core::bundles
