/*
 * Checks the decision whether a managed policy allows a piece of content, and the digest that such
 * a decision rests on. The first test runs one table of digests against three variants of a
 * policy, then looks up a blocked entry directly. The second makes a real folder with a link to
 * it, and compares the digest taken through the link with that of the folder.
 */
#include "tree_digest.hpp"
#include "plumewise/core/managed/managed_state_checks.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;

using test::digest;

// The same source goes into each case, so the outcomes differ only by state, digest and editable
// flag.
const ManagedSource kRootUrl{*foundation::http::parse_web_url("https://example.com/")};

// Blocking is the strongest rule: 'c' is refused even when editable and even when any content is
// allowed. After that a listed digest passes, and an unlisted one needs either Allowed::Any or an
// editable skill under a policy that doesn't refuse those. So 'd' with editable set passes under
// listed and fails under refusing.
TEST(ManagedStateChecks, AllowsListedContentAndEditableContentUnlessRefusedButNeverBlockedContent) {
    ManagedState listed{.skills = {{.id = "pdf", .digest = digest('a'), .artifact = "https://h/pdf.zip"}},
                        .allowed = Allowed::Listed,
                        .also_allowed = {digest('b')},
                        .blocked = {{.digest = digest('c'), .message = "withdrawn"}}};
    ManagedState refusing = listed;
    refusing.editable = "refused";
    ManagedState any = listed;
    any.allowed = Allowed::Any;

    struct Case {
        const char* name;
        // A reference, so the three states above must outlive the table.
        const ManagedState& state;
        char digest;
        bool editable;
        bool allowed;
    };
    const Case cases[] = {
        {"a deployed skill's digest", listed, 'a', false, true},
        {"a digest of also_allowed", listed, 'b', false, true},
        {"an unlisted digest", listed, 'd', false, false},
        {"an unlisted editable skill", listed, 'd', true, true},
        {"an unlisted editable skill under a refusing policy", refusing, 'd', true, false},
        {"a listed editable skill under a refusing policy", refusing, 'a', true, true},
        {"a blocked editable skill", listed, 'c', true, false},
        {"any digest when any is allowed", any, 'd', false, true},
        {"a blocked digest when any is allowed", any, 'c', false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(managed_entry_allowed(c.state, kRootUrl, digest(c.digest), c.editable), c.allowed) << c.name;
    }

    // A null result means the digest isn't blocked, hence the ASSERT before the message is read.
    const BlockedDigest* blocked = find_blocked_entry_by_digest(listed.blocked, digest('c'));
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(blocked->message, "withdrawn");
    EXPECT_EQ(find_blocked_entry_by_digest(listed.blocked, digest('a')), nullptr);
}

TEST(ManagedStateChecks, DigestsTheFolderALinkResolvesTo) {
    const testing::ScratchDir dir;
    const fs::path folder = dir.write("skill/SKILL.md", "# skill\n").parent_path();
    fs::create_directory_symlink(folder, dir.path() / "link");

    EXPECT_EQ(managed_digest_of_path(dir.path() / "link"), model::content_digest_v2(folder));
    // A path that doesn't exist raises an error instead of giving some digest. Only the prefix is
    // compared, as the system's text follows it.
    EXPECT_TRUE(core::test::service_error_text([&] { managed_digest_of_path(dir.path() / "missing"); }).starts_with("IO error: "));
}

}  // namespace
}  // namespace plumewise::core::managed
