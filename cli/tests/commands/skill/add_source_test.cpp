/*
 * Checks how the SOURCE of a skill add, together with its flags, becomes an origin: a repository
 * skill, a git repository, a ZIP address or a local path. Options first get a kind, which turns
 * into a request that is resolved either on the explicit road or by inference over the configured
 * repositories and their cached indexes. The fixture writes those repositories and indexes into a
 * scratch project, so the order of configure, write_index and infer decides what an inference
 * sees. Failures are converted as at the end of a real run and compared by exit status and text.
 */
#include "commands/skill/add_source.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../../project_scratch.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/run_end/command_error.hpp"
#include "plumewise/cli/run_end/finish_run.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/sources/source_index.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::cli::skill {
namespace {

namespace fs = std::filesystem;
using core::model::GitOrigin;
using core::model::GitRef;
using core::model::LocalOrigin;
using core::model::Origin;
using core::model::RepositoryOrigin;
using core::model::ZipUrlOrigin;
using core::origin_infer::AddSourceKind;
using core::origin_infer::resolve_add_source_kind;

/// What the user sees of a failure: the exit status and the text after "Error: ".
struct Failure {
    int status = 0;
    std::string text;

    friend bool operator==(const Failure&, const Failure&) = default;
};

// Lets a failed comparison print the status and text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Failure& failure) {
    return out << "status " << failure.status << ": " << failure.text;
}

// Catches whatever the call throws, converts it and keeps the two parts a user would notice. If
// nothing is thrown the test is marked as failed, but the function goes on and returns status 0
// with empty text, so the caller's own comparison will usually fail too.
Failure failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (...) {
        // As the command's end converts and reports it.
        const std::exception_ptr failure = run_end::as_command_error(std::current_exception());
        return {run_end::exit_status_for(failure), run_end::error_text(failure)};
    }
    ADD_FAILURE() << "no error";
    return {};
}

// Fetches the parser's own wording for a bad version, without the category prefix that the full
// message puts in front. Expected texts built from it stay right when that wording changes.
std::string version_error_text(const std::string& text) {
    try {
        core::model::parse_version_requirement(text);
    } catch (const core::ServiceError& error) {
        return error.detail();
    }
    ADD_FAILURE() << "no error";
    return {};
}

// A project around the current directory with real skill folders, a link to one of them, a ZIP
// file, and the content cache in the scratch folder.
class SkillAddOriginTest : public ::testing::Test {
protected:
    SkillAddOriginTest() {
        scratch_.write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n");
        scratch_.write("real/tool/SKILL.md", "---\nname: tool\ndescription: d\n---\n");
        scratch_.write("archives/tool.zip", "PK");
        // A link to the parent folder, so that link/tool and real/tool name the same skill and
        // link resolution can be seen in the result.
        fs::create_directory_symlink(root() / "real", root() / "link");
    }

    /// Local repositories (real folders holding the skills named) in `repositories.toml`, in this
    /// priority order.
    void configure(const std::vector<std::pair<std::string, std::vector<std::string>>>& repositories) const {
        std::string toml;
        // Raised before each use, so the first repository gets priority 1 and the second 2: for
        // {main, team}, main is 1 and team is 2.
        int priority = 0;
        for (const auto& [name, skills] : repositories) {
            const fs::path folder = root() / "repos" / name;
            // Made even when no skills are listed, so an empty repository still has an existing
            // path.
            fs::create_directories(folder);
            for (const std::string& skill : skills) {
                scratch_.write(fs::path("repos") / name / skill / "SKILL.md",
                               "---\nname: " + skill + "\ndescription: d\n---\n");
            }
            toml += "[[repositories]]\nname = \"" + name + "\"\ntype = \"local\"\npriority = " +
                    std::to_string(++priority) + "\npath = \"" + folder.string() + "\"\n";
        }
        // Writes the file as a whole, so a later call replaces the earlier set of repositories and
        // does not add to it.
        scratch_.write("config/plumewise/repositories.toml", toml);
    }
    /// The cached index of `repo` listing `skills`.
    void write_index(const std::string& repo, const std::vector<std::string>& skills) const {
        core::sources::SourceIndex index{.fetched_at = core::time::utc_now(), .entries = {}};
        // Each skill is listed with the single version 1.0.0, and its name serves for both the id
        // and the name.
        for (const std::string& skill : skills) index.entries.push_back({skill, {"1.0.0"}, skill, ""});
        core::sources::SourceIndex::save(cache(), repo, index);
    }

    /// The origin step as `skill add` runs it: the kind from SOURCE and --source-type first.
    Origin infer(const SkillAddOptions& options) { return infer_in(options, context_); }
    // Takes the context as a parameter so that a test can choose a fresh one instead of the
    // fixture's. The kind is settled before the request is built, so a flag like --source-type has
    // already had its effect when the service is asked.
    static Origin infer_in(const SkillAddOptions& options, context::CliContext& context) {
        return core::project_apply::source_origin(source_add_request(options, kind_of(options)),
                                                  *context.service(std::nullopt, false), source_add_hooks(options));
    }
    /// The explicit road alone, which needs no service.
    static Origin origin_of_kind(const SkillAddOptions& options) {
        // Passes the hook that reads the configured repositories, which a registry source needs to
        // find its default. No index and no service take part.
        return core::origin_infer::origin_of_kind(kind_of(options), source_add_request(options, kind_of(options)).flags,
                                                  {.configured = source_add_hooks(options).configured_repositories});
    }
    static AddSourceKind kind_of(const SkillAddOptions& options) {
        return resolve_add_source_kind(options.source, options.source_type);
    }

    // Both helpers read scratch_, which is why that member has to be declared before the ones
    // whose initializers call them.
    fs::path root() const { return scratch_.root(); }
    fs::path cache() const { return root() / "cache"; }

    // The order of these three matters: the scratch folder must exist before its path goes into
    // the cache variable, and the variable must be set before the context is made.
    testing::ProjectScratch scratch_;
    plumewise::testing::ScopedEnv cache_dir_{"PLUMEWISE_CACHE_DIR", cache().string()};
    context::CliContext context_;
};

// Covers each source type once or more, with the flags that change its result, and an unknown type
// that falls back to the look of the source.
TEST_F(SkillAddOriginTest, TheSourceTypeTakesTheExplicitRoad) {
    // Two repositories, so that the result shows which one is the default: without --repository
    // the first, "main", is taken, and with it "team".
    configure({{"main", {}}, {"team", {}}});
    struct Case {
        SkillAddOptions options;
        Origin origin;
    };
    // "acme/tool@^1.2" splits at the @ into id and version requirement. A plain web address gains
    // ".git" and loses its query, and --branch stable wins over the ?branch=dev in it. link/tool
    // comes out as real/tool. A ZIP file drops --editable, so its origin has false. The ending
    // .ZIP counts in capitals and with a query behind it, and that address is kept as written.
    const Case cases[] = {
        {{.source = "acme/tool@^1.2", .source_type = "registry"},
         RepositoryOrigin{"main", "acme/tool", core::model::parse_version_requirement("^1.2")}},
        {{.source = "acme/tool", .source_type = "registry", .repository = "team"},
         RepositoryOrigin{"team", "acme/tool", std::nullopt}},
        // A ref the URL names outlives --tag, not --branch.
        {{.source = "https://github.com/acme/skills/tree/main/tools/x", .source_type = "github", .tag = "v1"},
         GitOrigin{"https://github.com/acme/skills.git", GitRef::branch("main"), fs::path("tools/x")}},
        {{.source = "https://example.com/team/repo?branch=dev", .source_type = "git", .branch = "stable"},
         GitOrigin{"https://example.com/team/repo.git", GitRef::branch("stable"), std::nullopt}},
        {{.source = "https://example.com/team/repo", .source_type = "git", .tag = "v1"},
         GitOrigin{"https://example.com/team/repo.git", GitRef::tag("v1"), std::nullopt}},
        {{.source = "link/tool", .source_type = "local", .editable = true}, LocalOrigin{root() / "real/tool", true}},
        {{.source = "archives/tool.zip", .source_type = "local", .editable = true},
         LocalOrigin{root() / "archives/tool.zip", false}},
        // Another type falls back to what SOURCE looks like.
        {{.source = "https://example.com/Skill.ZIP?x=1", .source_type = "other"},
         ZipUrlOrigin{"https://example.com/Skill.ZIP?x=1"}},
    };
    // Each case goes down both routes, with the service and without, and the two must agree; a
    // rule added to just one of them fails here.
    for (const Case& test : cases) {
        EXPECT_EQ(infer(test.options), test.origin) << test.options.source;
        EXPECT_EQ(origin_of_kind(test.options), test.origin) << test.options.source;
    }
}

// The first table runs with no repository configured, and the checks after it with one. Bad
// identifiers, versions and repositories end with status 2, while sources that cannot be resolved
// end with status 1.
TEST_F(SkillAddOriginTest, TheExplicitRoadRefusesBadIdentifiersVersionsRepositoriesAndSources) {
    struct Case {
        SkillAddOptions options;
        Failure failure;
    };
    // "../tool" splits into the scope ".." and the id "tool", and the scope is judged on its own.
    // "acme/c:" has a valid scope, so the message is about the id. Only the plain "tool" gets as
    // far as the missing default repository.
    const Case unconfigured[] = {
        // The identifier and its version are judged before any repository is looked for.
        {{.source = "../tool", .source_type = "registry"},
         {2, "Configuration error: Invalid registry scope '..': Path traversal attempt detected: Path "
                        "component '..' contains directory traversal characters"}},
        {{.source = "acme/c:", .source_type = "registry"},
         {2, "Configuration error: Invalid registry skill id 'c:': Invalid path component: Path component "
                        "'c:' appears to be an absolute path"}},
        {{.source = "tool@not a version", .source_type = "registry"},
         {2, "Configuration error: Invalid version constraint: " +
                            version_error_text("not a version")}},
        {{.source = "tool", .source_type = "registry"},
         {2,
          "Configuration error: No default repository configured. Use 'plumewise repo add' to add a repository."}},
        {{.source = "./missing", .source_type = "local"},
         {1,
          "Invalid skill source: Failed to resolve absolute path for './missing': No such file or directory"}},
    };
    for (const Case& test : unconfigured) {
        EXPECT_EQ(failure_of([&] { infer(test.options); }), test.failure) << test.options.source;
    }

    configure({{"main", {}}});
    // A named repository must be configured: with "main" present, asking for "nope" is an error
    // and does not fall back to the default.
    EXPECT_EQ(failure_of([&] { infer({.source = "tool", .source_type = "registry", .repository = "nope"}); }),
              (Failure{2, "Configuration error: Repository 'nope' is not configured"}));
    const Failure bad_url = failure_of([&] { infer({.source = "not a url", .source_type = "git"}); });
    EXPECT_EQ(bad_url.status, 1);
    // Only the start of the text is compared, because the rest describes the particular fault
    // found in the address.
    EXPECT_TRUE(bad_url.text.starts_with("Invalid skill source: Invalid operation: Invalid git URL: ")) << bad_url.text;
}

// Sets up indexes that would change the answer if they were read, then shows that the explicit
// road ignores them and the inference does not.
TEST_F(SkillAddOriginTest, TheExplicitRoadReadsNoCachedIndex) {
    configure({{"main", {}}, {"team", {}}});
    // This index lists "other" but not "tool", so a lookup in it would rule "main" out. The
    // explicit road must choose "main" anyway.
    write_index("main", {"other"});
    // Not valid JSON, so reading it would fail or, if it were repaired, change the file.
    scratch_.write("cache/index/team.json", "{ broken");
    const auto cache_before = plumewise::testing::tree_snapshot(cache());

    EXPECT_EQ(infer({.source = "tool", .source_type = "registry"}), Origin(RepositoryOrigin{"main", "tool", {}}));
    // --repository on a skill identifier takes the same road without --source-type.
    EXPECT_EQ(infer({.source = "tool", .repository = "team"}), Origin(RepositoryOrigin{"team", "tool", {}}));
    // An unchanged cache tree shows that neither call refreshed an index or replaced the broken
    // one.
    EXPECT_EQ(plumewise::testing::tree_snapshot(cache()), cache_before);

    // The inference itself does read them: the unreadable index makes "team" the candidate.
    EXPECT_EQ(infer({.source = "tool", .offline = true}), Origin(RepositoryOrigin{"team", "tool", {}}));
}

// The steps build on each other through the cache: the offline call comes first, while there is no
// index, and the online call then leaves one behind for the last check.
TEST_F(SkillAddOriginTest, TheInferenceWalksTheServiceRepositoriesAndHonoursOffline) {
    // "main" comes first but holds no skills; "tool" exists in "team" alone. Which repository is
    // chosen therefore tells whether an index was consulted.
    configure({{"main", {}}, {"team", {"tool"}}});
    // Offline nothing is refreshed: the first repository, without an index, cannot say no.
    EXPECT_EQ(infer({.source = "tool", .offline = true}), Origin(RepositoryOrigin{"main", "tool", {}}));
    // The offline call must not have fetched an index; if it had, the online step below would
    // prove nothing.
    EXPECT_FALSE(fs::exists(core::sources::source_index_path(cache(), "main")));
    // Online a miss refreshes the index, and only the second repository lists the skill.
    EXPECT_EQ(infer({.source = "tool"}), Origin(RepositoryOrigin{"team", "tool", {}}));
    EXPECT_TRUE(fs::exists(core::sources::source_index_path(cache(), "main")));

    // Offline can say "not found" now because the online call above left indexes behind. Without
    // them the first repository would be accepted as it was at the start, and no error would come.
    const Failure absent = failure_of([&] { infer({.source = "ghost", .offline = true}); });
    EXPECT_EQ(absent.status, 2);
    EXPECT_EQ(absent.text,
              "Configuration error: skill 'ghost' was not found in any configured repository (checked: main, team); "
              "check the id with `plumewise skill search ghost`");
}

TEST_F(SkillAddOriginTest, RepositoryFlagOnTheInferredOrigin) {
    // Without repositories the inference fails first, before --repository is looked at.
    EXPECT_EQ(failure_of([&] { infer({.source = " tool", .repository = "team"}); }),
              (Failure{2, "Configuration error: No default repository configured. Use 'plumewise repo "
                                      "add' to add a repository before installing by skill id."}));

    configure({{"team", {}}});
    // The fixture's context was already used before any repository was configured. A new one is
    // made after the file is written, so no service obtained earlier can influence the results.
    context::CliContext configured;
    const auto run = [&](const SkillAddOptions& options) { return infer_in(options, configured); };
    // " tool" is no identifier to the kind (the blank), but the inference trims it.
    ASSERT_EQ(kind_of({.source = " tool"}).kind, AddSourceKind::Kind::LocalFolder);
    // The leading blank is trimmed, so the repository skill is "tool" and not " tool", and
    // --repository is accepted for it.
    EXPECT_EQ(run({.source = " tool", .repository = "team"}), Origin(RepositoryOrigin{"team", "tool", {}}));
    EXPECT_EQ(failure_of([&] { run({.source = " tool", .repository = "nope"}); }),
              (Failure{2, "Configuration error: Repository 'nope' is not configured"}));
    // The source is an existing folder, so --repository has nothing to choose from and is refused
    // instead of being ignored.
    EXPECT_EQ(failure_of([&] { run({.source = "real/tool", .repository = "team"}); }),
              (Failure{1, "Validation error: --repository is only valid when SOURCE is a skill ID"}));
    // A ZIP address is no skill id either; here just the status is checked.
    EXPECT_EQ(failure_of([&] { run({.source = "https://example.com/a.zip", .repository = "team"}); }).status,
              1);
}

// No source type is given, so the kind comes from the source itself. The cases show which flags
// apply to the result and which are passed over.
TEST_F(SkillAddOriginTest, GitRefFlagsAndPassThroughOrigins) {
    configure({{"team", {}}});
    struct Case {
        SkillAddOptions options;
        Origin origin;
    };
    const std::string tree = "https://github.com/acme/skills/tree/main/tools/x";
    // Forty hexadecimal digits in capitals, the length of a full commit id. As a tree segment they
    // must be read as a commit and not a branch, and the expected value has them in lower case.
    const std::string commit(40, 'A');
    // --tag gives way to a ref in the address, whether branch or commit, but --branch replaces it:
    // tree with dev gives the branch dev and keeps the folder tools/x. With no ref and no flag the
    // default branch is meant. For the ZIP address and the skill id, --branch and --editable have
    // no effect on the origin and cause no error.
    const Case cases[] = {
        {{.source = tree, .tag = "v1"}, GitOrigin{"https://github.com/acme/skills.git", GitRef::branch("main"), "tools/x"}},
        {{.source = tree, .branch = "dev"}, GitOrigin{"https://github.com/acme/skills.git", GitRef::branch("dev"), "tools/x"}},
        {{.source = "https://github.com/acme/skills/tree/" + commit, .tag = "v1"},
         GitOrigin{"https://github.com/acme/skills.git", GitRef::commit(std::string(40, 'a')), std::nullopt}},
        {{.source = "https://example.com/team/repo.git", .tag = "v1"},
         GitOrigin{"https://example.com/team/repo.git", GitRef::tag("v1"), std::nullopt}},
        {{.source = "https://example.com/team/repo.git"},
         GitOrigin{"https://example.com/team/repo.git", GitRef::default_branch(), std::nullopt}},
        {{.source = "https://example.com/Skill.ZIP?x=1", .branch = "dev", .editable = true},
         ZipUrlOrigin{"https://example.com/Skill.ZIP?x=1"}},
        {{.source = "tool@1.2.0", .branch = "dev", .editable = true},
         RepositoryOrigin{"team", "tool", core::model::parse_version_requirement("1.2.0")}},
    };
    for (const Case& test : cases) EXPECT_EQ(infer(test.options), test.origin) << test.options.source;
}

// The expected paths are built from root(), so they match only as long as the scratch root itself
// contains no links.
TEST_F(SkillAddOriginTest, LocalPathsBecomeAbsoluteWithLinksResolved) {
    // A link whose target does not exist, for the case where the name is found but cannot be
    // resolved.
    fs::create_directory_symlink(root() / "nowhere", root() / "dangling");
    EXPECT_EQ(infer({.source = "link/tool", .editable = true}), Origin(LocalOrigin{root() / "real/tool", true}));
    // Dots and links are both worked out: link leads to real, the .. goes back to the root, and
    // link/tool then resolves to real/tool.
    EXPECT_EQ(infer({.source = "./link/../link/tool"}), Origin(LocalOrigin{root() / "real/tool", false}));
    EXPECT_EQ(infer({.source = (root() / "archives/tool.zip").string()}),
              Origin(LocalOrigin{root() / "archives/tool.zip", false}));
    // The entry exists as a link, but there is nothing to resolve it to.
    EXPECT_EQ(failure_of([&] { infer({.source = "dangling"}); }),
              (Failure{1,
                       "Invalid skill source: Failed to resolve absolute path for 'dangling': No such file or directory"}));
    // A path that starts with "./" is taken as local even if nothing is there, so it fails with
    // status 1 and is not looked up as a skill id.
    EXPECT_EQ(failure_of([&] { infer({.source = "./missing/tool"}); }).status, 1);
}

TEST_F(SkillAddOriginTest, InferenceErrorsEndTheRunAsServiceErrors) {
    configure({{"team", {}}});
    // The same kind of mistake is worded differently on the two roads: an inferred source reports
    // "Invalid operation", while an explicit registry source reports "Configuration error". Both
    // end with status 2.
    const Failure version = failure_of([&] { infer({.source = "tool@x.y"}); });
    EXPECT_EQ(version.status, 2);
    EXPECT_TRUE(version.text.starts_with("Invalid operation: Invalid version constraint: ")) << version.text;
    // %2F is an encoded slash, so the ref segment would hold a separator of its own. The address
    // is refused instead of being split in a way that might name another branch and folder.
    const Failure tree = failure_of([&] { infer({.source = "https://github.com/acme/skills/tree/a%2Fb/x"}); });
    EXPECT_EQ(tree, (Failure{2, "Invalid operation: Invalid GitHub tree URL path"}));
}

}  // namespace
}  // namespace plumewise::cli::skill
