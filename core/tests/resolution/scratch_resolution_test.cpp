/*
 * Resolves a skill through a scratch service while another service is already serving its own
 * skills, once with success and once with a missing source. Afterwards it checks that the
 * temporary folder is empty, the served skills are unchanged and the shared cache has content.
 */
#include "plumewise/core/resolution/scratch_resolution.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::resolution {
namespace {

namespace fs = std::filesystem;

TEST(ScratchResolution, ResolvesBesideTheServedSkillsAndLeavesNoFolderBehind) {
    const testing::ScratchDir scratch;
    scratch.write("sources/hello/SKILL.md", "---\nname: hello\ndescription: d\n---\n");
    scratch.write("skills/kept/SKILL.md", "---\nname: kept\ndescription: d\n---\n");
    fs::create_directories(scratch.path() / "tmp");
    // Temporary folders are sent to an empty folder of the test's own, so anything left behind can
    // be seen. This must be set before the services start to create folders.
    const testing::ScopedEnv tmpdir("TMPDIR", (scratch.path() / "tmp").string());

    service::ServiceConfig config;
    config.storage_path = scratch.path() / "skills";
    config.watch_paths = {config.storage_path};
    config.hot_reload_enabled = false;
    config.cache_dir = scratch.path() / "cache";
    service::PlumewiseService served = service::PlumewiseService::create(config);
    served.initialize();
    const auto served_skills = testing::tree_snapshot(scratch.path() / "skills");

    {
        // The outcome ends with this block, so folders it still owns are released before the
        // temporary folder is checked.
        const ResolutionOutcome outcome = resolve_in_scratch_service(
            {{.origin = model::LocalOrigin{scratch.path() / "sources/hello", false}}}, served, {}, 5);
        EXPECT_EQ(outcome.root_ids, std::vector<std::string>{"hello"});
    }
    // The source folder does not exist. The failing path has to clean up as well, which the check
    // below covers together with the first run.
    EXPECT_THROW(resolve_in_scratch_service({{.origin = model::LocalOrigin{scratch.path() / "sources/gone", false}}}, served,
                                            {}, 5),
                 ServiceError);

    EXPECT_TRUE(fs::is_empty(scratch.path() / "tmp")) << "the scratch folders and workspaces are gone";
    EXPECT_EQ(testing::tree_snapshot(scratch.path() / "skills"), served_skills);
    EXPECT_FALSE(fs::is_empty(scratch.path() / "cache")) << "the shared content cache was kept";
    // The served service still knows just "kept"; resolving "hello" did not register it there.
    EXPECT_EQ(served.skill_manager()->list_skills().size(), 1u);
}

}  // namespace
}  // namespace plumewise::core::resolution
