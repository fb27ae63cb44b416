#pragma once

// Putting bundle member folders into a skills folder: a copy that refuses links, a removal that
// deletes only plain folders, and a staged replacement built beside the destination and moved in
// by one rename. None takes a lock: the callers hold the project's writer lease.

#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include "plumewise/core/project_state/file_kind_probe.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"

namespace plumewise::core::bundles {

/// The prefix of the folder a staged copy is built in, inside the destination's parent.
inline constexpr std::string_view kBundleStagePrefix = ".plumewise-bundle-stage-";

/// Copies the folder `source` to `destination`. Throws ServiceError: Validation "Symbolic links
/// are not permitted in bundle members: {path}", Io. What was copied before a failure stays.
void copy_skill_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

/// Removes the skill folder at `path`; nothing there is fine. Throws ServiceError: Validation
/// "Refusing to remove non-directory skill destination: {path}" for a link, a junction or
/// anything but a folder; Io.
void remove_skill_destination(const std::filesystem::path& path,
                              const project_state::FileKindProbe& probe = project_state::system_file_kind_probe());

/// One folder to copy into a skills folder.
struct SkillCopy {
    project_state::SkillInstallPath install_path;
    std::filesystem::path source;
    /// The source is a scratch folder of the caller's that nobody reads again (an archive's
    /// extraction): it is moved into the staging folder where both lie on one file system.
    bool takes_source = false;
};

/// The staged copies of one writer. Staging folders a killed run left in a scope folder are
/// removed, with a notice, before this writer's first copy there: its own never outlive a copy.
class SkillStager {
public:
    explicit SkillStager(const project_state::FileKindProbe& probe = project_state::system_file_kind_probe())
        : probe_(probe) {}

    /// Replaces the install path's destination with a copy of `source`, built in a staging folder
    /// in its parent (created when missing) and renamed into place. The staging folder never
    /// outlives the call; the destination is removed only once the copy is complete, as
    /// remove_skill_destination decides with the probe. Throws ServiceError.
    void stage_copy(const project_state::SkillInstallPath& install_path, const std::filesystem::path& source);

    /// stage_copy for each of `copies`, the copies made side by side and then renamed into place
    /// in their order: nothing is renamed unless every copy is complete, and the first failure in
    /// that order is thrown. A source it may take is moved instead of copied, unless it lies
    /// inside another copy's source or holds one.
    void stage_copies(const std::vector<SkillCopy>& copies);

private:
    /// The scope folder made when missing, and what killed runs left in it removed once.
    void prepare_scope(const std::filesystem::path& scope_dir);
    /// The staged copy renamed to the destination, which is removed first.
    void move_in(const std::filesystem::path& staged, const project_state::SkillInstallPath& install_path);

    const project_state::FileKindProbe& probe_;
    std::set<std::filesystem::path> swept_;
};

/// SkillStager::stage_copy for a writer that stages one copy.
void stage_skill_copy(const project_state::SkillInstallPath& install_path, const std::filesystem::path& source,
                      const project_state::FileKindProbe& probe = project_state::system_file_kind_probe());

}  // namespace plumewise::core::bundles
