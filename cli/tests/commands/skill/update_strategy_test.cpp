// The update controls of one skill: the version windows after the locked version, what stays
// as the manifest states it, the refusals, and the labels of planned changes.

#include "commands/skill/update_strategy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/skill/update_output.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/model/version_requirement.hpp"

namespace plumewise::cli::skill {
namespace {

// strategy_given is what makes the strategy count as written by the user. The tests for runs
// without a strategy build SkillUpdateOptions directly and leave this flag out.
SkillUpdateOptions with_strategy(const std::string& strategy) {
    return SkillUpdateOptions{.skill_id = "x", .strategy = strategy, .strategy_given = true};
}

// An absent requirement leaves the version unset, which is a different input from "*", which goes
// through the parser. The cases below hold both inputs to the same patch result.
core::model::Origin registry_skill(const std::optional<std::string>& requirement) {
    return core::model::RepositoryOrigin{
        .repo = "default",
        .skill = "x",
        .version = requirement ? std::optional(core::model::parse_version_requirement(*requirement)) : std::nullopt};
}

// The origin must hold a RepositoryOrigin, because the get_if result is dereferenced without a
// check. "(none)" stands for an unset version, so a case can expect it as plain text.
std::string requirement_of(const core::model::Origin& origin) {
    const auto& version = origin.get_if<core::model::RepositoryOrigin>()->version;
    return version ? version->to_string() : "(none)";
}

// The context text passed here must stay equal to the tail of expected_start in refusal(), which
// cuts it off again.
core::model::Origin resolved(const core::model::Origin& origin, const std::string& locked, const SkillUpdateOptions& options) {
    return resolve_update_strategy(origin, locked, options, "Cannot update 'x': ");
}

/// The refusal's reason, after the validation error's words and the caller's context.
std::string refusal(const core::model::Origin& origin, const std::string& locked, const SkillUpdateOptions& options) {
    try {
        resolved(origin, locked, options);
    } catch (const json_boundary::CliError& error) {
        // The text is copied out of the exception and its start is checked with a non-fatal
        // expectation, so the code below still runs when the prefix is wrong.
        const std::string text = error.what();
        const std::string_view expected_start = "Validation error: Cannot update 'x': ";
        EXPECT_TRUE(text.starts_with(expected_start)) << text;
        EXPECT_EQ(error.exit_status(), 1);
        // substr throws when its start lies past the end, so the start is capped at the text's
        // length. A message shorter than the prefix then gives an empty reason and a readable
        // mismatch.
        return text.substr(std::min(text.size(), expected_start.size()));
    }
    // This text marks acceptance, so a test can use the same helper to assert that an input is not
    // refused.
    return "(no refusal)";
}

TEST(ResolveUpdateStrategy, PatchAndMinorNarrowTheRequirementWhileTheOthersKeepIt) {
    struct Case {
        std::optional<std::string> requirement;
        std::string strategy;
        std::string locked;
        std::string expected;
    };
    // From locked 1.4.2, patch allows up to the next minor version (>=1.4.2, <1.5.0) and minor up
    // to the next major one (<2.0.0). The window is appended to the written requirement, while "*"
    // or no requirement is replaced by it. A full exact version such as =1.4.2 stays as it is, but
    // the partial =1.4 still gets the window. Both bounds must already be present, in either
    // order, for nothing to be added: >=1.4.0, <1.5.0 holds only one of them and so gets the whole
    // window.
    const std::vector<Case> cases = {
        {"^1.2", "patch", "1.4.2", "^1.2, >=1.4.2, <1.5.0"},
        {std::nullopt, "patch", "1.4.2", ">=1.4.2, <1.5.0"},
        {"*", "patch", "1.4.2", ">=1.4.2, <1.5.0"},
        {"^1.2", "minor", "1.4.2", "^1.2, >=1.4.2, <2.0.0"},
        {"=1.4.2", "patch", "1.4.2", "=1.4.2"},
        {"=1.4.2", "minor", "1.4.2", "=1.4.2"},
        {"^1.2", "latest", "1.4.2", "^1.2"},
        {"^1.2", "major", "1.4.2", "^1.2"},
        {std::nullopt, "major", "1.4.2", "(none)"},
        {"=1.4", "patch", "1.4.2", "=1.4, >=1.4.2, <1.5.0"},
        // A requirement that already holds the window settles instead of growing.
        {">=1.4.2, <1.5.0", "patch", "1.4.2", ">=1.4.2, <1.5.0"},
        {"^1.2, >=1.4.2, <2.0.0", "minor", "1.4.2", "^1.2, >=1.4.2, <2.0.0"},
        {"<1.5.0, >=1.4.2", "patch", "1.4.2", "<1.5.0, >=1.4.2"},
        {">=1.4.2, <1.5.0", "minor", "1.4.2", ">=1.4.2, <1.5.0, >=1.4.2, <2.0.0"},
        {">=1.4.0, <1.5.0", "patch", "1.4.2", ">=1.4.0, <1.5.0, >=1.4.2, <1.5.0"},
        {">=1.4.2", "patch", "1.4.2", ">=1.4.2, >=1.4.2, <1.5.0"},
    };
    for (const Case& c : cases) {
        // The loop shares one assertion, so the trace names the strategy, lock and requirement of
        // the case that failed.
        SCOPED_TRACE(c.strategy + " from " + c.locked + " under " + c.requirement.value_or("none"));
        EXPECT_EQ(requirement_of(resolved(registry_skill(c.requirement), c.locked, with_strategy(c.strategy))),
                  c.expected);
    }
}

TEST(ResolveUpdateStrategy, WithoutAWrittenStrategyOnlyTheRepositoryAndExactVersionChange) {
    // strategy_given stays unset here. The source value alone moves the origin to another
    // repository, and the requirement ^1.2 comes through untouched.
    SkillUpdateOptions options{.skill_id = "x", .source = "mirror"};
    const core::model::Origin moved = resolved(registry_skill("^1.2"), "1.4.2", options);
    EXPECT_EQ(moved.get_if<core::model::RepositoryOrigin>()->repo, "mirror");
    EXPECT_EQ(requirement_of(moved), "^1.2");

    // The same options object is reused, so source is still "mirror" while the exact version is
    // added. 2.0.0 lies outside ^1.2, and the result is =2.0.0 in its place, not a combination of
    // the two.
    options.to_version = "2.0.0";
    EXPECT_EQ(requirement_of(resolved(registry_skill("^1.2"), "1.4.2", options)), "=2.0.0");
}

TEST(ResolveUpdateStrategy, Refusals) {
    // The upper bound of a window needs a version number one higher. With the largest 64-bit value
    // in the minor place (patch) or the major place (minor) that step would overflow, so the
    // update must be refused instead of wrapping to 0.
    const std::string largest = std::to_string(std::numeric_limits<std::uint64_t>::max());
    const core::model::Origin git = core::model::GitOrigin{.url = "git://127.0.0.1/x.git"};
    SkillUpdateOptions mismatch{.skill_id = "x", .source = "a", .repository = "b"};
    EXPECT_EQ(refusal(git, "1.0.0", with_strategy("patch")),
              "version, repository, and strategy controls only apply to repository-origin skills");
    // A git origin is refused for its controls, not for its kind. With none given, even the lock
    // "main", which is no version, passes.
    EXPECT_EQ(refusal(git, "main", SkillUpdateOptions{.skill_id = "x"}), "(no refusal)");
    // Further detail may follow the colon, so only the start is compared: rfind with position 0
    // returns 0 exactly when the text begins with the given words.
    EXPECT_EQ(refusal(registry_skill("^1"), "main", with_strategy("minor")).rfind(
                  "Locked version is not valid semantic version: ", 0),
              0u);
    EXPECT_EQ(refusal(registry_skill(std::nullopt), "1." + largest + ".0", with_strategy("patch")),
              "Cannot calculate patch update boundary after 1." + largest + ".0");
    EXPECT_EQ(refusal(registry_skill(std::nullopt), largest + ".0.0", with_strategy("minor")),
              "Cannot calculate minor update boundary after " + largest + ".0.0");
    // Two differing repository names are refused even though no strategy is given.
    EXPECT_EQ(refusal(registry_skill(std::nullopt), "1.0.0", mismatch),
              "--source is a deprecated alias of --repository; their values must match when both are provided");
}

// The defaults describe a change in revision alone. The two flags matter in the label test where
// both revisions are equal.
PlannedChange change(std::optional<std::string> current, std::string target, bool origin_changed = false,
                     bool content_changed = false) {
    return PlannedChange{.id = "x",
                         .target_revision = std::move(target),
                         .changes = {},
                         .diagnostics = {},
                         .current_revision = std::move(current),
                         .origin_changed = origin_changed,
                         .content_changed = content_changed};
}

TEST(UpdateLabel, VersionsCompareSemanticallyAndEqualOnesNameWhatChanged) {
    struct Case {
        PlannedChange change;
        std::string label;
    };
    // Text order would put 1.10.0 before 1.9.0, so the second and third cases show that numbers
    // are compared. A revision that is no version ranks below one that is, and two different such
    // revisions count as an upgrade. With equal revisions an origin change is named ahead of a
    // content change, as the case with both flags set shows.
    const std::vector<Case> cases = {
        {change(std::nullopt, "1.0.0"), "install"},
        {change("1.10.0", "1.9.0"), "downgrade"},
        {change("1.9.0", "1.10.0"), "upgrade"},
        {change("main", "1.0.0"), "upgrade"},
        {change("1.0.0", "main"), "downgrade"},
        {change("main", "dev"), "upgrade"},
        {change("1.0.0", "1.0.0", true, true), "provenance change"},
        {change("1.0.0", "1.0.0", false, true), "content change"},
        {change("1.0.0", "1.0.0"), "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change.current_revision.value_or("none") + " -> " + c.change.target_revision);
        EXPECT_EQ(update_label(c.change), c.label);
    }
}

}  // namespace
}  // namespace plumewise::cli::skill
