#pragma once

// The rows of `skill list`: one per skill identifier the project (or the user's global skills)
// knows of, each with its presence flags, owners and reconciliation state, and the problems
// `--check` reports. Everything is read before; building the rows only digests folders.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/skill_listing/skill_list.hpp"
#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/managed/managed_gate.hpp"
#include "plumewise/core/model/folder_digests.hpp"
#include "plumewise/core/model/skill_definition.hpp"
#include "plumewise/core/resolution/project_dependencies.hpp"
#include "plumewise/core/service/skill_manager.hpp"

namespace plumewise::core::skill_listing {

/// `--only` and `--without`, each absent when not given.
struct GroupFilter {
    std::optional<std::vector<std::string>> only;
    std::optional<std::vector<std::string>> without;
};

/// What every row of either scope needs beside the lock.
struct ListContext {
    /// By identifier, pointing into the registry's snapshot (or records the caller keeps).
    std::map<std::string_view, const core::model::SkillDefinition*, std::less<>> installed;
    std::shared_ptr<const core::service::RegistryRevision> registry;  ///< what `installed` points into
    std::filesystem::path skills_dir;  ///< skill `x` lies in `skills_dir / x`
    core::managed::SharedManagedLoad managed;
    bool check = false;  ///< collect the problems
};

struct ListOutcome {
    std::vector<ListRow> rows;  ///< in identifier order
    std::vector<std::string> problems;  ///< "{id}: {state}", in the order rows were built
};

/// The project's inputs, read once per run.
struct ProjectListInputs {
    std::filesystem::path project_root;
    std::vector<std::string> manifest_ids;  ///< the keys of `[dependencies]`
    std::vector<core::resolution::ProjectDependency> dependencies;
    std::shared_ptr<const core::lock::ProjectLock> lock;  ///< never null
};

/// The declared groups, or "default" alone when none are declared.
const std::vector<std::string>& effective_groups(const std::vector<std::string>& groups);

/// The project dependencies that `filter` selects. Throws RequestRefusal "Unknown group
/// '{group}'" for the first filter value (`--only` ones first) no dependency declares; "default"
/// is always known.
std::set<std::string, std::less<>> select_project_roots(const std::vector<core::resolution::ProjectDependency>& dependencies,
                                                        const GroupFilter& filter);

/// The global lock's covered roots that `filter` selects, with everything they depend on. Throws
/// the same refusal, where only the groups of covered roots' entries are known.
std::set<std::string, std::less<>> select_global_skills(const core::lock::GlobalLock& lock, const GroupFilter& filter);

ListOutcome build_project_list_rows(const ProjectListInputs& inputs, const std::set<std::string, std::less<>>& selected_roots,
                                    const ListContext& context, core::model::FolderDigests& digests);

ListOutcome build_global_list_rows(const core::lock::GlobalLock& lock, const std::set<std::string, std::less<>>& selected,
                                   const ListContext& context, core::model::FolderDigests& digests);

}  // namespace plumewise::core::skill_listing
