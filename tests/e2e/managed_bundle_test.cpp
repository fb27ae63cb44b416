// `bundle add` under a managed state that doesn't allow a member: the whole release is refused
// and the refusal is kept for the next report under the command's name.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bundle_release_fixture.hpp"
#include "managed_user.hpp"

namespace plumewise::e2e {
namespace {

TEST_F(BundleReleaseTest, AMemberTheManagedStateDoesNotAllowIsRefusedAndKept) {
    const testing::Ed25519TestSigner signer;
    const ManagedUser user(home_, signer);
    const std::string archive = build("team", "1.0.0", {{.id = "writer", .skill_md = skill_md("writer")}});
    user.configure("https://example.com/");
    user.enroll();
    user.accept("https://example.com/");

    const testing::ProgramResult added = run({"bundle", "add", archive});
    EXPECT_EQ(added.exit_code, 2);
    EXPECT_NE(added.err.find("Error: Validation error: writer (sha256-tree-v2:"), std::string::npos) << added.err;
    EXPECT_NE(added.err.find(") isn't allowed by the managed state\n"), std::string::npos) << added.err;
    EXPECT_FALSE(std::filesystem::exists(project() / "skills" / "writer"));

    const nlohmann::json kept = nlohmann::json::parse(testing::read_file(user.managed_dir() / "refusals.json"));
    ASSERT_EQ(kept["entries"].size(), 1u) << kept;
    EXPECT_EQ(kept["entries"][0]["command"], "bundle add");
    EXPECT_EQ(kept["entries"][0]["digest"].get<std::string>().rfind("sha256-tree-v2:", 0), 0u);
}

}  // namespace
}  // namespace plumewise::e2e
