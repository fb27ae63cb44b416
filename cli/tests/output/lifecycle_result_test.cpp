// The lifecycle documents as scripts read them: member order, outcomes and the compact install
// result.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "plumewise/cli/output/install_result.hpp"
#include "plumewise/cli/output/lifecycle_result.hpp"

namespace plumewise::cli::output {
namespace {

// The whole text is compared, so indentation, member order and the lack of a line end after the
// last brace are all part of the contract.
TEST(LifecycleResultTest, MembersAreInByteOrderAtEveryLevelAndAbsentValuesAreNull) {
    // Both targets come from changed_by, but the outcome is derived: "lib" has equal revisions and
    // no changes, so it renders as unchanged, while "demo" has a change and no current revision.
    // The scope is left unset and renders as "project".
    const LifecycleDocument document{
        .outcome = "changed",
        .dry_run = true,
        .targets = {LifecycleTarget::changed_by("demo", std::nullopt, "1.0.0", {"groups changed"}),
                    LifecycleTarget::changed_by("lib", "1.0.0", "1.0.0", {})},
        .diagnostics = {"careful"},
        .refreshed_repositories = std::vector<std::string>{"main"},
        .indexing = LifecycleIndexResult::preview_skipped()};
    EXPECT_EQ(render_lifecycle_document(document),
              R"({
  "diagnostics": [
    "careful"
  ],
  "dry_run": true,
  "indexing": {
    "count": 0,
    "diagnostic": "preview only; indexing was not attempted",
    "outcome": "skipped"
  },
  "outcome": "changed",
  "resolution": {
    "refreshed_repositories": [
      "main"
    ],
    "source": "refreshed"
  },
  "scope": "project",
  "targets": [
    {
      "changes": [
        "groups changed"
      ],
      "current_revision": null,
      "id": "demo",
      "outcome": "changed",
      "retained": [],
      "target_revision": "1.0.0"
    },
    {
      "changes": [],
      "current_revision": "1.0.0",
      "id": "lib",
      "outcome": "unchanged",
      "retained": [],
      "target_revision": "1.0.0"
    }
  ]
})");
    // One changed target is enough to make the whole list changed, even beside an unchanged one;
    // an empty list counts as unchanged.
    EXPECT_EQ(outcome_of_targets(document.targets), "changed");
    EXPECT_EQ(outcome_of_targets({}), "unchanged");
}

TEST(LifecycleResultTest, VariantsLeaveOutTheirMembersOrWriteNull) {
    // Turning with_indexing off drops the "indexing" member entirely, and an empty
    // refreshed_repositories drops the whole "resolution" object rather than writing null inside
    // it.
    LifecycleDocument removal{.outcome = "unchanged", .refreshed_repositories = std::nullopt, .with_indexing = false};
    EXPECT_EQ(render_lifecycle_document(removal),
              "{\n  \"diagnostics\": [],\n  \"dry_run\": false,\n  \"outcome\": \"unchanged\",\n  \"scope\": "
              "\"project\",\n  \"targets\": []\n}");
    // Here with_indexing keeps its default, so the member stays and the unset result is written as
    // null. Readers can tell this from the form above, where the key is absent.
    LifecycleDocument without_index{.outcome = "unchanged", .refreshed_repositories = std::nullopt};
    EXPECT_NE(render_lifecycle_document(without_index).find("\"indexing\": null"), std::string::npos);
    const LifecycleIndexResult succeeded{.outcome = "succeeded", .count = 3};
    EXPECT_EQ(succeeded.to_json().dump(),
              R"({"count":3,"diagnostic":null,"outcome":"succeeded"})");
}

TEST(LifecycleResultTest, TheInstallResultIsCompactInDeclarationOrder) {
    // This form differs from the lifecycle document on purpose of layout: scope comes first and
    // there is no whitespace, so the two renderers are not interchangeable for a script that
    // compares text.
    EXPECT_EQ(render_install_result(InstallJsonResult{.outcome = "unchanged", .dry_run = true}),
              R"({"scope":"project","outcome":"unchanged","dry_run":true,"targets":[],"diagnostics":[]})");
    const InstallJsonResult result{
        .outcome = "changed",
        .targets = {InstallJsonTarget{.id = "a", .outcome = "changed", .target_revision = "1.0.0",
                                      .changes = {"install verified content"}}},
        .diagnostics = {}};
    // The adjacent raw literals join into one string without line breaks. Members not set above
    // still appear: current_revision as null, retained as an empty array and dry_run as false.
    EXPECT_EQ(render_install_result(result),
              R"({"scope":"project","outcome":"changed","dry_run":false,"targets":[{"id":"a","outcome":"changed",)"
              R"("current_revision":null,"target_revision":"1.0.0","changes":["install verified content"],"retained":[]}],)"
              R"("diagnostics":[]})");
    // The first argument selects the global scope and the second is the dry-run flag. The message
    // becomes the sole diagnostic, and no targets are listed.
    EXPECT_EQ(render_install_result(InstallJsonResult::blocked(true, false, "Validation error: x")),
              R"({"scope":"global","outcome":"blocked","dry_run":false,"targets":[],"diagnostics":["Validation error: x"]})");
}

TEST(LifecycleResultTest, AJsonRenderingFailureIsAConfigurationErrorWithTheWritersPrefix) {
    // The byte 0xff cannot occur in valid UTF-8, so the JSON library refuses to serialize the
    // string. That makes an otherwise ordinary document fail while it is being rendered.
    const LifecycleDocument bad{.outcome = "changed", .diagnostics = {"\xff"}};
    try {
        print_lifecycle_document(bad, "Failed to serialize add result: ");
        FAIL() << "rendered";
    } catch (const std::exception& error) {
        // Only the beginning is compared, because the rest of the message is the underlying
        // failure's own wording.
        EXPECT_TRUE(std::string(error.what()).starts_with("Configuration error: Failed to serialize add result: "));
    }
}

}  // namespace
}  // namespace plumewise::cli::output
