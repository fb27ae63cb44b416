#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/placement/place_skill.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <utility>

#include "plumewise/core/cache/cache_signatures.hpp"
#include "plumewise/core/manifest/skill_identity.hpp"
#include "plumewise/core/model/tree_signatures.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::placement {

namespace fs = std::filesystem;

namespace {

// Strictly below: the workspace folder itself is private (0700), unlike the folders made in it.
bool lies_below(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

bool in_own_workspace(const FetchedSkill& fetched) {
    return !fetched.workspace.path().empty() && lies_below(fetched.skill_dir, fetched.workspace.path());
}

// True for a folder holding only folders and regular files; anything else is left to the copy,
// which refuses it.
bool holds_only_folders_and_files(const fs::path& folder) {
    std::error_code error;
    if (fs::symlink_status(folder, error).type() != fs::file_type::directory) return false;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        const fs::file_type type = walk->symlink_status(error).type();
        if (error || (type != fs::file_type::directory && type != fs::file_type::regular)) return false;
    }
    return !error;
}

[[noreturn]] void refuse_changed_source(const fs::path& source) {
    throw ServiceError::validation(source.string() + " changed after its content digest was taken; retry");
}

// The workspace goes when the placement ends, so its tree is moved rather than copied where it
// shares the skills folder's file system.
bool moved_to(const FetchedSkill& fetched, const fs::path& candidate) {
    if (!holds_only_folders_and_files(fetched.skill_dir)) return false;
    std::error_code error;
    fs::rename(fetched.skill_dir, candidate, error);
    return !error;
}

// The new content at `candidate`: a link to the user's folder for an editable skill, else the
// tree of the fetch's own workspace.
void stage_own_content(const FetchedSkill& fetched, const fs::path& candidate, const model::Origin& origin) {
    const fs::path& prepared = fetched.skill_dir;
    if (!origin.is_editable_local()) {
        if (!moved_to(fetched, candidate)) copy_skill_tree(prepared, candidate);
        return;
    }
    std::error_code error;
    const fs::path target = fs::absolute(prepared, error);
    model::throw_if_failed(error);
    fs::create_directory_symlink(target, candidate, error);
    model::throw_if_failed(error);
}

// The record of the entry's signatures that vouched for its planned digest: the one the fetch
// handed on, else the content cache's.
std::optional<model::SignedDigest> checksum_record(const FetchedSkill& fetched, const fs::path& cache_root) {
    if (fetched.checksum_record) return fetched.checksum_record;
    const fs::path& source = fetched.skill_dir;
    return model::SignatureRecord(cache::cache_signature_file(cache_root, cache::SignedKind::ContentDigest, source))
        .find(source.native());
}

// The copy of a cache entry whose files kept the signatures recorded when its planned digest was
// taken: copied once, without reading it back, the signatures taken of each file as it is opened
// and once it is copied. A record that holds its folders' signatures names what to copy, and no
// folder is listed. Returns the copy's signatures, or none, having left nothing at `target`, when
// the entry has no such record or its files do not match it (the caller then copies it as if
// there were none).
std::optional<model::TreeSignatures> copied_unchanged(const FetchedSkill& fetched, const fs::path& cache_root,
                                                     const std::string& planned, const fs::path& target) {
    const fs::path& source = fetched.skill_dir;
    const std::optional<model::SignedDigest> recorded = checksum_record(fetched, cache_root);
    if (!recorded || recorded->digest != planned || model::any_racy(*recorded)) {
        return std::nullopt;
    }
    const model::TreeSignatures& listed = recorded->signatures;
    std::optional<project_state::SignedCopy> copied = listed.folders.empty()
                                                          ? copy_skill_tree_signed(source, target)
                                                          : copy_listed_skill_tree_signed(source, target, listed);
    // A folder whose entries changed at any time since the record was taken is copied as if there
    // were no record: its digest then decides.
    if (!copied || !model::same_files(listed, copied->source_before) || listed.folders != copied->source_after.folders) {
        project_state::remove_path_no_follow(target);
        return std::nullopt;
    }
    if (!model::same_files(copied->source_before, copied->source_after)) refuse_changed_source(source);
    return std::move(copied->copy);
}

// A tree the fetch left where it lies (a content cache entry) may change after its digest was
// taken, so the copy must come out as planned: checked by the entry's signatures, or else
// digested as it is written. Returns the copy's signatures where they were taken.
std::optional<model::TreeSignatures> copy_checked(const FetchedSkill& fetched, const fs::path& target,
                                                  const fs::path& cache_root) {
    const std::optional<std::string>& planned = fetched.resolved.checksum;
    if (planned) {
        if (std::optional<model::TreeSignatures> copy = copied_unchanged(fetched, cache_root, *planned, target)) {
            return copy;
        }
    }
    const std::string copied = copy_skill_tree_digesting(fetched.skill_dir, target);
    if (planned && copied != *planned) refuse_changed_source(fetched.skill_dir);
    return std::nullopt;
}

/// The staged content: its folder, the candidate's path in it, and the candidate's signatures
/// where the copy took them.
struct StagedContent {
    StagingFolder staging;
    fs::path candidate;
    std::optional<model::TreeSignatures> signatures;
};

// The new content beside the destination, ready to be renamed into place. A tree the fetch does
// not own (a content cache entry) is copied straight into the staging folder, which is renamed
// itself; a link, or a tree moved out of the workspace, takes a name inside one.
StagedContent stage_content(const FetchedSkill& fetched, const model::Origin& origin, const fs::path& destination,
                            const fs::path& cache_root) {
    if (!origin.is_editable_local() && !in_own_workspace(fetched)) {
        StagingFolder copy(destination.parent_path());
        std::optional<model::TreeSignatures> signatures = copy_checked(fetched, copy.path(), cache_root);
        fs::path candidate = copy.path();
        return {std::move(copy), std::move(candidate), std::move(signatures)};
    }
    StagingFolder staging(destination.parent_path());
    fs::path candidate = staging.path() / "candidate";
    stage_own_content(fetched, candidate, origin);
    return {std::move(staging), std::move(candidate), std::nullopt};
}

// The top folder's times move as it is renamed into place: its signature is taken again there, so
// that the next check goes by stats alone.
void retake_top_folder(model::TreeSignatures& signatures, const fs::path& destination) {
    // The top folder, named "", sorts first.
    if (signatures.folders.empty() || !signatures.folders.front().first.empty()) return;
    const std::optional<foundation::files::StatSignature> top =
        foundation::files::stat_signature_at(AT_FDCWD, destination.c_str());
    if (top && S_ISDIR(top->mode)) {
        signatures.folders.front().second = *top;
    } else {
        signatures.folders.clear();
    }
}

fs::path prepared_destination(const fs::path& skills_dir, const model::SkillId& id) {
    // Resolved the way removal resolves it, so that a linked scope folder is refused here too.
    const fs::path destination = project_state::resolve_skill_install_path(skills_dir, id.str()).skill_dir;
    const fs::path parent = destination.parent_path();
    if (parent.empty()) throw ServiceError::invalid_operation("skill storage path has no parent");
    std::error_code error;
    fs::create_directories(parent, error);
    model::throw_if_failed(error);
    return destination;
}

// The registration of a skill whose folder holds its content at `destination`.
PlacementResult register_placed(InstalledSkill skill, const model::SkillFrontmatter& metadata, const model::SkillId& id,
                                const fs::path& destination, service::PlumewiseService& service) {
    const lock::Resolved& resolved = skill.fetched.resolved;
    model::SkillDefinition definition =
        new_installed_skill_definition(id, metadata.name, metadata.description, resolved.version, skill.origin);
    definition.skill_file = destination / model::kSkillFileName;
    definition.author = metadata.author;
    definition.commit_hash = resolved.commit_hash;
    service.skill_manager()->upsert_skill(std::move(definition));
    return {std::move(skill.origin), resolved};
}

}  // namespace

std::optional<fs::path> installed_folder_holding(const service::PlumewiseService& service, std::string_view skill_id,
                                                 std::string_view checksum) {
    fs::path folder = project_state::resolve_skill_install_path(service.config().storage_path, skill_id).skill_dir;
    std::error_code error;
    if (!fs::is_regular_file(folder / model::kSkillFileName, error)) return std::nullopt;
    if (!model::content_digest_matches(folder, checksum, &service.installed_signatures())) return std::nullopt;
    return folder;
}

model::SkillDefinition new_installed_skill_definition(const model::SkillId& id, std::string name, std::string description,
                                               std::string version, model::Origin origin) {
    const time::UtcTime now = time::utc_now();
    return model::SkillDefinition{
        .id = id,
        .name = std::move(name),
        .description = std::move(description),
        .version = std::move(version),
        .created_at = now,
        .updated_at = now,
        .skill_file = fs::path("./skills") / id.str() / model::kSkillFileName,
        .origin = std::move(origin),
    };
}

PlacementResult place_installed_skill(PlacementRequest request) {
    service::PlumewiseService& service = request.service;
    return commit_staged_skill(stage_installed_skill(std::move(request)), service);
}

StagedSkill stage_installed_skill(PlacementRequest request) {
    // Owned from here on, so that the fetch workspace goes when the placement ends, however it ends.
    placement::InstalledSkill skill = std::move(request.skill);
    const fs::path& prepared = skill.fetched.skill_dir;

    // Read again under the lease, just before the copy that must match the fetched digest: what
    // is registered is what is placed.
    model::SkillFrontmatter metadata = reread_skill_md(prepared, skill.fetched.skill_md).front_matter;
    manifest::SkillIdentity identity = manifest::apply_skill_level_manifest(prepared, metadata);
    if (!request.replace_registered && request.service.skill_manager()->get_skill(identity.id)) {
        throw ServiceError::already_indexed(identity.id.str());
    }
    fs::path destination = prepared_destination(request.service.config().storage_path, identity.id);
    StagedContent staged = stage_content(skill.fetched, skill.origin, destination, request.service.cache_dir());
    return {.skill = std::move(skill),
            .metadata = std::move(metadata),
            .id = std::move(identity.id),
            .destination = std::move(destination),
            .staging = std::move(staged.staging),
            .candidate = std::move(staged.candidate),
            .candidate_signatures = std::move(staged.signatures)};
}

PlacementResult commit_staged_skill(StagedSkill staged, service::PlumewiseService& service) {
    // Taken before the folder is in place, where no one else writes: its files hold the digest.
    // The folders' signatures come too.
    const std::optional<std::string>& digest = staged.skill.fetched.resolved.checksum;
    std::optional<model::TreeSignatures> signatures = std::move(staged.candidate_signatures);
    if (!signatures && digest && !staged.skill.origin.is_editable_local()) {
        signatures = model::take_tree_signatures(staged.candidate, model::FolderSignatures::Take);
    }
    replace_install_folder(staged.candidate, staged.destination);
    if (staged.candidate == staged.staging.path()) staged.staging.moved_away();
    if (signatures) {
        retake_top_folder(*signatures, staged.destination);
        service.installed_signatures().put_written(staged.destination.native(), {*digest, std::move(*signatures)});
    } else {
        service.installed_signatures().erase(staged.destination.native());
    }

    return register_placed(std::move(staged.skill), staged.metadata, staged.id, staged.destination, service);
}

PlacementResult keep_installed_skill(InstalledSkill skill, service::PlumewiseService& service) {
    model::SkillFrontmatter metadata = reread_skill_md(skill.fetched.skill_dir, skill.fetched.skill_md).front_matter;
    manifest::SkillIdentity identity = manifest::apply_skill_level_manifest(skill.fetched.skill_dir, metadata);
    const fs::path destination =
        project_state::resolve_skill_install_path(service.config().storage_path, identity.id.str()).skill_dir;
    return register_placed(std::move(skill), metadata, identity.id, destination, service);
}

}  // namespace plumewise::core::placement
