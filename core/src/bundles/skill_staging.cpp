#include "plumewise/core/bundles/skill_staging.hpp"

#include <exception>
#include <iostream>
#include <optional>
#include <system_error>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"
#include "plumewise/core/runtime/parallel_indices.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

ServiceError bundle_member_link_refusal(const fs::path& link) {
    return ServiceError::validation("Symbolic links are not permitted in bundle members: " + link.string());
}

bool is_staging_name(std::string_view name) {
    return name.starts_with(kBundleStagePrefix) && name.size() == kBundleStagePrefix.size() + 6;
}

// Stagings are made and removed under the writer's lease, one at a time: one found by the next
// writer is what a killed run left.
void remove_left_stagings(const fs::path& scope_dir) {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(scope_dir, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind_error;
        if (!is_staging_name(it->path().filename().string()) ||
            it->symlink_status(kind_error).type() != fs::file_type::directory) {
            continue;
        }
        project_state::remove_path_no_follow(it->path());
        ++removed;
    }
    if (removed == 0) return;
    std::cerr << "notice: removed " << removed << " scratch folder(s) left in " << scope_dir.string()
              << " by runs that ended without cleaning up\n";
}

// A source inside another (members `a` and `a/b`) would be moved away under the other's copy.
bool nests_with_another(const std::vector<SkillCopy>& copies, std::size_t index) {
    const fs::path& source = copies[index].source;
    for (std::size_t other = 0; other < copies.size(); ++other) {
        if (other == index) continue;
        if (model::is_within_root(copies[other].source, source) || model::is_within_root(source, copies[other].source)) {
            return true;
        }
    }
    return false;
}

// The extraction's files are the archive's own: renamed, they need neither a second write nor a
// removal afterwards. False where the two folders lie on different file systems: a copy is made.
bool moved_into(const fs::path& source, const fs::path& staged) {
    std::error_code error;
    fs::rename(source, staged, error);
    if (error == std::errc::cross_device_link) return false;
    model::throw_if_failed(error);
    return true;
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

void SkillStager::stage_copy(const project_state::SkillInstallPath& install_path, const fs::path& source) {
    prepare_scope(install_path.scope_dir);
    const placement::StagingFolder staging(install_path.scope_dir, kBundleStagePrefix);
    const fs::path staged = staging.path() / "skill";
    copy_skill_tree(source, staged);
    move_in(staged, install_path);
}

void SkillStager::stage_copies(const std::vector<SkillCopy>& copies) {
    for (const SkillCopy& copy : copies) prepare_scope(copy.install_path.scope_dir);
    // Each copy creates its own files in its own folder: the kernel takes them side by side.
    std::vector<std::optional<placement::StagingFolder>> stagings(copies.size());
    std::vector<std::exception_ptr> failures(copies.size());
    std::vector<bool> takes(copies.size());
    for (std::size_t index = 0; index < copies.size(); ++index) {
        takes[index] = copies[index].takes_source && !nests_with_another(copies, index);
    }
    runtime::run_indices_in_parallel(copies.size(), runtime::parallel_helper_count(), [&](std::size_t index) {
        try {
            stagings[index].emplace(copies[index].install_path.scope_dir, kBundleStagePrefix);
            const fs::path staged = stagings[index]->path() / "skill";
            if (!takes[index] || !moved_into(copies[index].source, staged)) copy_skill_tree(copies[index].source, staged);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    for (std::size_t index = 0; index < copies.size(); ++index) {
        move_in(stagings[index]->path() / "skill", copies[index].install_path);
    }
}

void SkillStager::prepare_scope(const fs::path& scope_dir) {
    std::error_code error;
    fs::create_directories(scope_dir, error);
    model::throw_if_failed(error);
    if (swept_.contains(scope_dir)) return;
    remove_left_stagings(scope_dir);
    swept_.insert(scope_dir);
}

void SkillStager::move_in(const fs::path& staged, const project_state::SkillInstallPath& install_path) {
    remove_skill_destination(install_path.skill_dir, probe_);
    std::error_code error;
    fs::rename(staged, install_path.skill_dir, error);
    model::throw_if_failed(error);
}

void stage_skill_copy(const project_state::SkillInstallPath& install_path, const fs::path& source,
                      const project_state::FileKindProbe& probe) {
    SkillStager(probe).stage_copy(install_path, source);
}

}  // namespace plumewise::core::bundles
