#include "plumewise/core/bundles/skill_staging.hpp"

#include <system_error>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

ServiceError bundle_member_link_refusal(const fs::path& link) {
    return ServiceError::validation("Symbolic links are not permitted in bundle members: " + link.string());
}

}  // namespace

void copy_skill_tree(const fs::path& source, const fs::path& destination) {
    project_state::copy_tree_refusing_links(source, destination, bundle_member_link_refusal);
}

void remove_skill_destination(const fs::path& path, const project_state::FileKindProbe& probe) {
    const project_state::EntryKind kind = probe.kind_of(path);
    if (kind == project_state::EntryKind::Missing) return;
    // A link or junction named like a skill points elsewhere: removing "its" tree could delete
    // what it points at, and removing only the link would hide that something odd stood there.
    if (kind != project_state::EntryKind::Directory) {
        throw ServiceError::validation("Refusing to remove non-directory skill destination: " + path.string());
    }
    project_state::remove_path_no_follow(path);
}

void stage_skill_copy(const project_state::SkillInstallPath& install_path, const fs::path& source, const project_state::FileKindProbe& probe) {
    std::error_code error;
    fs::create_directories(install_path.scope_dir, error);
    model::throw_if_failed(error);
    const placement::StagingFolder staging(install_path.scope_dir, kBundleStagePrefix);
    const fs::path staged = staging.path() / "skill";
    copy_skill_tree(source, staged);
    remove_skill_destination(install_path.skill_dir, probe);
    fs::rename(staged, install_path.skill_dir, error);
    model::throw_if_failed(error);
}

}  // namespace plumewise::core::bundles
