/*
 * Checks the mapping from a bundle id and version to its artifact path in the project, and the
 * resolving of such a path against a project root.
 */
#include "plumewise/core/bundles/bundle_artifact_path.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;

TEST(BundleArtifactPath, TheStoreNamesEachReleaseBelowThePlumewiseFolder) {
    EXPECT_EQ(bundle_artifact_text("kit", "1.0.0"), ".plumewise/bundles/kit-1.0.0.zip");
    EXPECT_EQ(bundle_artifact_text("acme/tools", "2.0.0+b1"), ".plumewise/bundles/acme/tools-2.0.0+b1.zip");
}

TEST(BundleArtifactPath, OnlyPathsThatStayInsideTheProjectAreResolved) {
    const testing::ScratchDir scratch;
    const fs::path root = scratch.path() / "project";
    fs::create_directories(root / ".plumewise/bundles");
    // The link leads to the folder above the project, so a path through it looks inside by its
    // text and leaves the project only once links are followed.
    fs::create_directory_symlink(scratch.path(), root / ".plumewise/bundles/out");

    for (const char* accepted : {".plumewise/bundles/x-1.0.0.zip", "vendor/../kit.zip", "missing/folder/x.zip"}) {
        // None of these files exist, so resolving does not depend on the artifact being there.
        // Path equality compares text, so the ".." in "vendor/../kit.zip" has to come back
        // uncollapsed.
        EXPECT_EQ(resolve_bundle_artifact(root, accepted), root / accepted) << accepted;
    }
    const std::string absolute = (scratch.path() / "x.zip").string();
    for (const std::string& refused :
         {absolute, std::string("../other/x.zip"), std::string(".plumewise/../../x.zip"),
          std::string(".plumewise/bundles/out/x.zip")}) {
        EXPECT_EQ(service_error_text([&] { resolve_bundle_artifact(root, refused); }),
                  "Configuration error: Bundle artifact path '" + refused +
                      "' must be a relative path inside the project")
            << refused;
    }
}

}  // namespace
}  // namespace plumewise::core::bundles
