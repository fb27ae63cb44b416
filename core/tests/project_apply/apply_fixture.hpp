/*
 * Builds throwaway projects on disk for tests that place skills: a manifest, a skills folder and a
 * real service over it, all below scratch folders. A test makes a plan out of `selected` items,
 * each of which owns the workspace its fetched files lie in, and hands it to `apply`, which runs
 * against the fixture's own service and root. `installed` prepares the state before that: it
 * writes the folder, registers the skill and returns a lock entry, which reaches the disk once the
 * test puts it in a lock and calls `save_lock`. Digests are taken from the files as they stand, so
 * a SKILL.md has to be written before its entry is made.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "../project_state/project_fixture.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/placement/place_skill.hpp"
#include "plumewise/core/project_apply/project_add.hpp"
#include "plumewise/core/project_apply/project_apply.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::project_apply::test {

namespace fs = std::filesystem;
using placement::FetchedSkill;
using placement::FetchWorkspace;
using placement::InstalledSkill;
using resolution::SelectedSkill;

// The version stays 1.0.0 whatever the body, so "v1" and "v2" for one id give different content
// digests under the same version.
inline std::string skill_md(const std::string& id, const std::string& body = "v1") {
    return "---\nname: " + id + "\ndescription: A tool\nversion: 1.0.0\n---\n" + body + "\n";
}

inline const model::Origin kZipOrigin = model::ZipUrlOrigin{"https://example.com/skill.zip"};

/// A project whose skills folder is `skills/`, with the local skill `a` under `src/a` and a service
/// over that folder with a content cache of its own; `add_a` adds the skill as `skill add` would.
class LocalSkillProject : public ::testing::Test {
protected:
    static constexpr std::string_view kNoDependencies = "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n";

    // The storage path is fixed to `skills`, so a derived test that passes its own manifest should
    // keep `skills_directory` at that folder, or the manifest and the service would speak of
    // different places.
    explicit LocalSkillProject(std::string_view manifest = kNoDependencies) {
        scratch_.write("skill-project.toml", std::string(manifest));
        scratch_.write("src/a/SKILL.md", "---\nname: a\ndescription: Does a\n---\n");
        service::ServiceConfig config;
        config.storage_path = scratch_.path() / "skills";
        config.hot_reload_enabled = false;
        config.cache_dir = cache_.path();
        service_.emplace(service::PlumewiseService::create(config));
    }

    void add_a() {
        add_project_skills({.project_root = scratch_.path(),
                            .origins = {model::LocalOrigin{scratch_.path() / "src/a", false}},
                            .force = true},
                           *service_);
    }

    plumewise::testing::ScratchDir cache_;
    plumewise::testing::ScratchDir scratch_;
    // Optional because it can be created only once the files are written and the config is filled
    // in. Being declared after the scratch folders, it is destroyed before them.
    std::optional<service::PlumewiseService> service_;
};

/// A project with a manifest, a service whose skills folder lies inside it, and the lease's lock
/// files already made, so that a refused apply leaves the tree exactly as it was.
class ApplyFixture : public core::test::ProjectFixture {
protected:
    void SetUp() override {
        ProjectFixture::SetUp();
        write("skill-project.toml", "[dependencies]\n");
        service::ServiceConfig config;
        config.storage_path = skills();
        config.watch_paths = {skills()};
        config.hot_reload_enabled = false;
        config.cache_dir = dir_.path() / "cache";
        service_.emplace(service::PlumewiseService::create(config));
        std::move(project_state::WriterLease::acquire(root(), skills(), "set up")).release();
    }

    service::PlumewiseService& service() { return *service_; }
    service::SkillManagement& registry() { return *service_->skill_manager(); }
    // Asks the live registry and not the folder or the lock, so a registration left behind by a
    // failed apply shows up even when the files were put back. Empty when the id is not
    // registered.
    std::optional<model::SkillDefinition> registered(const std::string& id) {
        return registry().get_skill(model::validate_skill_id(id));
    }
    fs::path lock_path() const { return root() / "skills.lock"; }

    /// A skill ready to place: SKILL.md with `body` in a folder of a new fetch workspace.
    static SelectedSkill selected(const std::string& id, std::uint32_t depth = 0, const std::string& body = "v1",
                                  const model::Origin& origin = kZipOrigin) {
        // A new workspace for each item is needed because the folder inside is called `skill` for
        // any id; two items in one workspace would overwrite each other's SKILL.md.
        return selected_in(FetchWorkspace::create(), id, depth, body, origin);
    }
    static SelectedSkill selected_in(FetchWorkspace workspace, const std::string& id, std::uint32_t depth,
                                     const std::string& body, const model::Origin& origin) {
        // Held as a path of its own, so it stays usable after the workspace is moved into the
        // returned item.
        const fs::path folder = workspace.path() / "skill";
        fs::create_directories(folder);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the next line takes the digest of the folder.
        std::ofstream(folder / "SKILL.md") << skill_md(id, body);
        const lock::Resolved resolved{"1.0.0", std::nullopt, model::content_digest_v2(folder)};
        return SelectedSkill{
            .installed = InstalledSkill{origin, FetchedSkill{folder, resolved, std::move(workspace)}, id, {}},
            .origin = origin,
            .depth = depth,
        };
    }

    /// Puts `body` at the skill's folder as an earlier apply would have, registers it, and returns
    /// the lock entry that apply recorded.
    lock::ProjectLockedSkillEntry installed(const std::string& id, const std::string& body = "v1") {
        // `write` gives back the path of the file, and its parent is the skill's folder, over
        // which the digest below is taken.
        const fs::path folder = write("skills/" + id + "/SKILL.md", skill_md(id, body)).parent_path();
        const time::UtcTime now = time::utc_now();
        // The description "earlier v1" differs from the "A tool" in the SKILL.md, so a test can
        // tell this registration from one made by a later apply.
        registry().upsert_skill(model::SkillDefinition{.id = model::validate_skill_id(id),
                                                .name = id,
                                                .description = "earlier " + body,
                                                .version = "1.0.0",
                                                .created_at = now,
                                                .updated_at = now,
                                                .skill_file = folder / "SKILL.md",
                                                .origin = kZipOrigin});
        // Nothing is saved here. The caller adds the entry to a lock, and lists the id in
        // `covered_roots` as well if the skill is to count as a root.
        lock::ProjectLockedSkillEntry entry;
        entry.id = id;
        entry.name = id;
        entry.origin = kZipOrigin;
        entry.resolved = lock::Resolved{"1.0.0", std::nullopt, model::content_digest_v2(folder)};
        return entry;
    }

    void save_lock(const lock::ProjectLock& lock) const { lock.save(lock_path()); }

    ProjectApplyResult apply(ProjectSkillPlan plan, project_state::WriterLease* lease = nullptr) {
        return apply_project_plan(std::move(plan), service(), root(), lease);
    }
    // Gives the error's text with its kind in front, or "(no error)" when the apply succeeds. The
    // plan is moved away inside the lambda, so it serves for a single run.
    std::string apply_error(ProjectSkillPlan plan, project_state::WriterLease* lease = nullptr) {
        return core::test::service_error_text([&] { apply(std::move(plan), lease); });
    }

    std::optional<service::PlumewiseService> service_;
};

}  // namespace plumewise::core::project_apply::test
