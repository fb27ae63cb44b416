// What a removal preview and a removal document say for a plan: the change words of each scope,
// the absent targets, the retained list, and the bundle form.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/output/removal_result.hpp"

namespace plumewise::cli::output {
namespace {

using core::project_apply::ProjectRemovalPlan;
using Ids = std::vector<std::string>;

// Runs the printer inside a scope so that its text lands in a buffer, and takes the text once the
// scope has closed. Lines and JSON documents are both collected this way.
std::string printed(const std::function<void()>& print) {
    auto buffer = std::make_shared<framework::command::CaptureBuffer>();
    {
        const OutputScope scope(buffer);
        print();
    }
    return buffer->take();
}

// x is a root with a folder, dep leaves with it, s stays for another root, ghost is not installed.
const ProjectRemovalPlan kPlan{.manifest_removals = {"x"},
                               .lock_removals = {"dep", "x"},
                               .folder_removals = {"dep", "x"},
                               .retained = {"s"},
                               .unlocked = {},
                               .retained_roots = {"r"}};
// "ghost" is in none of the plan's lists, which shows how an absent id is reported beside one that
// is removed.
const Ids kRequested{"x", "ghost"};

// The first line follows the request, not the plan: "ghost" is named although it is not installed,
// and "dep" is left out although it would go too.
TEST(RemovalResult, PreviewLinesNameEveryRequestedIdAndTheRetainedOnes) {
    struct Case {
        const char* name;
        bool global;
        ProjectRemovalPlan plan;
        std::string text;
    };
    // A folder removal alone counts as work to do, while a plan holding only retained roots counts
    // as nothing installed. In that case the retained line is missing as well.
    const Case cases[] = {
        {"project", false, kPlan, "Would remove x, ghost; no changes were applied\nRetained skills: s\n"},
        {"global", true, kPlan, "Would remove x, ghost; no changes were applied\nRetained skills: s\n"},
        {"project, only a folder", false, ProjectRemovalPlan{.folder_removals = {"x"}},
         "Would remove x, ghost; no changes were applied\n"},
        {"project, nothing installed", false, ProjectRemovalPlan{.retained_roots = {"r"}},
         "No requested skills are installed; no changes would be made\n"},
        {"global, nothing installed", true, ProjectRemovalPlan{},
         "No requested global skills are installed; no changes would be made\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printed([&] {
                      if (c.global) {
                          // The third argument makes it a preview and the fourth selects the JSON
                          // document instead of lines.
                          print_global_removal_result(kRequested, c.plan, true, false);
                      } else {
                          print_project_removal_result(kRequested, c.plan, true, false);
                      }
                  }),
                  c.text)
            << c.name;
    }
}

TEST(RemovalResult, TheProjectDocumentHasATargetPerRequestedIdInByteOrderedMembers) {
    // "x" gets one word for each removal list that holds it, in the order manifest, lock, files.
    // "dep" has no target because only requested ids get one. The plan's retained list is repeated
    // in both targets, even the unchanged one. The printed document ends with a line end, which
    // render_lifecycle_document itself does not add.
    EXPECT_EQ(printed([] { print_project_removal_result(kRequested, kPlan, true, true); }), R"({
  "diagnostics": [],
  "dry_run": true,
  "outcome": "changed",
  "scope": "project",
  "targets": [
    {
      "changes": [
        "manifest",
        "lock",
        "delete files"
      ],
      "current_revision": null,
      "id": "x",
      "outcome": "changed",
      "retained": [
        "s"
      ],
      "target_revision": null
    },
    {
      "changes": [],
      "current_revision": null,
      "id": "ghost",
      "outcome": "unchanged",
      "retained": [
        "s"
      ],
      "target_revision": null
    }
  ]
}
)");
}

TEST(RemovalResult, TheGlobalDocumentUsesItsOwnWordsAndIsUnchangedWhenNothingGoes) {
    // "dep" is in the lock and folder lists but not in the manifest list, so two words are
    // expected, and the lock is called "global lock" in this scope.
    const std::string changed = printed([] { print_global_removal_result({"dep"}, kPlan, false, true); });
    // The fragment spans several lines, so it also depends on the indentation of the document.
    EXPECT_NE(changed.find(R"("changes": [
        "global lock",
        "delete files"
      ],)"),
              std::string::npos)
        << changed;
    EXPECT_NE(changed.find(R"("scope": "global")"), std::string::npos) << changed;

    // This is a real run, not a preview, with an empty plan. The outcome is still unchanged, so it
    // follows from what is removed and not from the dry-run flag.
    const std::string unchanged = printed([] { print_global_removal_result({"ghost"}, ProjectRemovalPlan{}, false, true); });
    EXPECT_NE(unchanged.find(R"("dry_run": false,
  "outcome": "unchanged",)"),
              std::string::npos)
        << unchanged;
    EXPECT_NE(unchanged.find(R"("changes": [],)"), std::string::npos) << unchanged;
}

TEST(RemovalResult, TheBundleFormListsDeletionsPromotionsThenManifestAndLock) {
    // The changes are built from removed first and then promoted. "manifest" and "lock" close the
    // list without having a field of their own here.
    const core::bundles::BundleRemovalSummary summary{
        .bundle_id = "team", .version = "1.2.0", .removed = {"a", "b"}, .retained = {"c"}, .promoted = {"p"}};
    // The preview names the bundle as id@version and says "members" where the project form says
    // "skills". The promoted override is not mentioned in these lines, only in the document.
    EXPECT_EQ(printed([&] { print_removal_result(summary, true, false); }),
              "Would remove bundle team@1.2.0; no changes were applied\nRetained members: c\n");
    // The bundle is a single target: its members appear as change entries, not as targets. The
    // removed version is written as current_revision, and target_revision is null.
    EXPECT_EQ(printed([&] { print_removal_result(summary, false, true); }), R"({
  "diagnostics": [],
  "dry_run": false,
  "outcome": "changed",
  "scope": "project",
  "targets": [
    {
      "changes": [
        "delete a",
        "delete b",
        "promote override p",
        "manifest",
        "lock"
      ],
      "current_revision": "1.2.0",
      "id": "team",
      "outcome": "changed",
      "retained": [
        "c"
      ],
      "target_revision": null
    }
  ]
}
)");
}

}  // namespace
}  // namespace plumewise::cli::output
