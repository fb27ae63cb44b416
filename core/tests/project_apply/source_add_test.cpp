// `skill add`'s one core entry: a refused ZIP source, into the project or the global scope,
// never starts the service.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "plumewise/core/project_apply/source_add.hpp"
#include "plumewise/testing/python_zip.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::project_apply {
namespace {

using origin_infer::AddSourceKind;

// Each case hands add_source() a ZIP path and a hook that must not be called, then checks the kind
// and text of the error and that the hook stayed unused.
TEST(SourceAddTest, RefusedZipSourcesNeverStartTheService) {
    const testing::ScratchDir dir;
    const std::string bundle = (dir.path() / "team.zip").string();
    // The `[bundle]` table in the manifest marks this archive as a bundle. It also holds an
    // ordinary skill folder, so containing a skill is not enough to have it accepted.
    testing::write_zip_of_files(
        bundle, {{"skill-project.toml",
                  "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"team\"\nversion = \"1.0.0\"\n\n"
                  "[bundle.members.demo]\noverridable = false\n\n[dependencies]\ndemo = \"1.0.0\"\n"},
                 {"skills.lock", "x"},
                 {"skills/demo/SKILL.md", "---\nname: demo\ndescription: |\n  A demo.\nmetadata:\n  team: core\n---\n"}});
    // Only the path is made, no file, so this case fails on existence before any content could be
    // read.
    const std::string missing = (dir.path() / "missing.zip").string();
    const std::string refusal = "Bundle artifacts must be added with 'plumewise bundle add <ARTIFACT>'";

    struct Case {
        std::string source;
        bool global;
        RequestError::Kind kind;
        std::string message;
    };
    // The bundle is tried in both scopes with one expected message, so the refusal must not depend
    // on `global`.
    const std::vector<Case> cases = {
        {bundle, false, RequestError::Kind::Validation, refusal},
        {bundle, true, RequestError::Kind::Validation, refusal},
        {missing, false, RequestError::Kind::InvalidSource, "ZIP source does not exist: " + missing},
    };
    for (const Case& item : cases) {
        bool started = false;
        const ServiceHook open_service = [&]() -> service::PlumewiseService& {
            // Set before the throw, so a start is still noticed if the exception were caught or
            // turned into a RequestError on its way out. Left as it is, the logic_error passes the
            // handler below and fails the test.
            started = true;
            throw std::logic_error("the service was started");
        };
        const SourceAddRequest request{.kind = {AddSourceKind::Kind::LocalZip, item.source}, .global = item.global};
        try {
            add_source(request, open_service, {});
            // Reached only when add_source() returns normally; without it, an accepted source
            // would pass unnoticed.
            ADD_FAILURE() << item.source << " was not refused";
        } catch (const RequestError& error) {
            EXPECT_EQ(error.kind(), item.kind) << item.source;
            EXPECT_EQ(error.what(), item.message);
        }
        EXPECT_FALSE(started) << item.source << (item.global ? " (global)" : "");
    }
}

}  // namespace
}  // namespace plumewise::core::project_apply
