// A skill whose id is the scope of another (`acme` beside `acme/tool`) run like a user: the scoped
// skill's folder would lie inside the other's, so every road that would install the two together
// refuses before it writes anything, while scoped skills whose scope is no skill install as ever.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plumewise/testing/tree_snapshot.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "project_state_checks.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// Compared with the whole last line of stderr, so a change of one word in the program's message
// breaks these tests. The message names 'acme/tool' as the inner skill and 'acme' as the outer one
// whichever of the two is already installed, so roads that add them in either order share this one
// text.
const std::string kScopeRefusal =
    "Error: Validation error: skill 'acme/tool' would be installed inside the folder of skill 'acme'; a skill id "
    "cannot also be another skill's scope";

/// The source folder of each skill id, below `src/`.
const std::map<std::string, std::string> kSourceFolders = {
    {"acme", "acme"}, {"acme/tool", "tool"}, {"acme/lint", "lint"}, {"hub", "hub"}};

// The id is quoted because a bare TOML key cannot hold a slash. The path is relative to the folder
// of the manifest that gets the line: the project passes "../src/tool" and the hub "../tool", and
// both reach src/tool.
std::string local_entry(const std::string& id, const std::string& path) {
    return "\"" + id + "\" = { origin = { type = \"local\", path = \"" + path + "\" } }\n";
}

/// A lock as an older build could have written it: the roots and skills of both locks together.
std::string joined_lock(const std::string& first, const std::string& second, const std::string& roots) {
    // Marks where a lock's header ends and its skill tables begin. Both locks must hold at least
    // one such table: without it find gives npos and the substr calls below throw
    // std::out_of_range.
    const std::string skills = "\n[[skills]]";
    std::string header = first.substr(0, first.find(skills));
    const std::size_t start = header.find("covered_roots = [");
    // Swaps the list from its key through the first closing bracket, hence the + 1. For a list
    // written as covered_roots = ["acme"] the bracket stands 23 characters after start, so 24 are
    // replaced. `roots` comes already quoted and comma-separated.
    header.replace(start, header.find(']', start) + 1 - start, "covered_roots = [" + roots + "]");
    // Only the first lock's header is kept, since a second one would repeat its keys. The skill
    // tables are appended as they are, without a check for duplicates, so the two locks should
    // list different skills.
    return header + first.substr(first.find(skills)) + second.substr(second.find(skills));
}

/// A scratch home with the skills' sources in `src/`, a project in `proj/` whose skills folder is
/// `skills/`, and `hub`, which depends on the skills `hub_needs` names.
class ScopeHome {
public:
    // Writes a source for each id first, then lets hub_needs write the hub's SKILL.md again with a
    // version and give it a manifest. The project starts with a manifest that declares nothing, so
    // a test can add skills to it at once.
    ScopeHome() {
        for (const auto& [id, folder] : kSourceFolders) write_text(src() / folder / "SKILL.md", skill_md(id));
        hub_needs({"acme", "acme/tool"});
        fs::create_directories(project() / "skills");
        declare({});
    }

    fs::path src() const { return home.home() / "src"; }
    fs::path project() const { return home.home() / "proj"; }
    // Holds global-skills.lock and the global skills folder; the global test snapshots this whole
    // folder.
    fs::path global() const { return home.config_home() / "plumewise"; }

    // Rewrites the hub's manifest and SKILL.md in the source folder only. To stage an update, a
    // road installs the hub with one need, then calls this again with a further need and version
    // 1.1.0. Ids must be keys of kSourceFolders, or at() throws.
    void hub_needs(const std::vector<std::string>& ids, const std::string& version = "1.0.0") const {
        std::string dependencies = "[dependencies]\n";
        for (const std::string& id : ids) dependencies += local_entry(id, "../" + kSourceFolders.at(id));
        write_text(src() / "hub" / "skill-project.toml", dependencies);
        write_text(src() / "hub" / "SKILL.md", skill_md("hub", version));
    }
    // Replaces the whole manifest, so a call must name everything that should stay declared, and
    // it installs nothing. `more` goes before [dependencies] because the entries added afterwards
    // belong to the last table header above them.
    void declare(const std::vector<std::string>& ids, const std::string& more = "") const {
        std::string manifest = kProjectManifest + more + "\n[dependencies]\n";
        for (const std::string& id : ids) manifest += local_entry(id, "../src/" + kSourceFolders.at(id));
        write_text(project() / "skill-project.toml", manifest);
    }
    ProgramResult run(const std::vector<std::string>& args) const { return run_plumewise(home, args, project()); }
    // Runs in src/, so "./tool" names a source folder. `args` is taken by value so that --global
    // can be put in front of the subcommand without changing the road's own list.
    ProgramResult run_global(std::vector<std::string> args) const {
        args.insert(args.begin(), "--global");
        return run_plumewise(home, args, src());
    }
    // ASSERT_EQ needs a function returning void and leaves only that function. A caller that must
    // not go on after a failure has to check for it itself, as the loops over the roads do.
    void succeed(const ProgramResult& result) const { ASSERT_EQ(result.exit_code, 0) << result.out << result.err; }
    void install() const { succeed(run({"project", "install", "--no-reindex"})); }
    std::string lock() const { return testing::read_file(project() / "skills.lock"); }
    std::map<std::string, std::string> global_files() const { return testing::tree_snapshot(global()); }

    testing::ScratchHome home;
};

/// What a road finds installed or declared, and the command it is refused.
struct ScopeRoad {
    std::string label;
    // Brings a new home to the state just before the refused command. The snapshot is taken after
    // it returns, so whatever it writes counts as the starting point.
    std::function<void(const ScopeHome&)> arrange;
    // Given without --global; the global test has run_global add it.
    std::vector<std::string> args;
};

// Declared together, one added beside the other installed, brought by a dependency, previewed, or
// restored from a lock that an older build wrote with both: each is refused with the same error
// and the manifest, the lock and the skills folder stay as they were.
TEST(SkillScopeIds, EveryProjectRoadRefusesASkillInsideAnotherAndWritesNothing) {
    const ScopeRoad roads[] = {
        {"an install declaring both", [](const ScopeHome& at) { at.declare({"acme", "acme/tool"}); },
         {"project", "install", "--no-reindex"}},
        {"its preview", [](const ScopeHome& at) { at.declare({"acme", "acme/tool"}); },
         {"project", "install", "--dry-run"}},
        {"an install declaring the scoped skill beside an installed acme",
         [](const ScopeHome& at) {
             at.declare({"acme"});
             at.install();
             // The manifest now asks for both while the lock and the skills folder still hold only
             // acme, so the refusal has to come up against an installed skill.
             at.declare({"acme", "acme/tool"});
         },
         {"project", "install", "--no-reindex"}},
        {"an add of acme beside an installed acme/tool",
         [](const ScopeHome& at) {
             at.declare({"acme/tool"});
             at.install();
         },
         {"skill", "add", "../src/acme", "--no-reindex"}},
        {"its preview",
         [](const ScopeHome& at) {
             at.declare({"acme/tool"});
             at.install();
         },
         {"skill", "add", "../src/acme", "--dry-run"}},
        {"an add of a skill that depends on both", [](const ScopeHome&) {}, {"skill", "add", "../src/hub", "--no-reindex"}},
        {"an update that brings the scoped skill as a new dependency",
         [](const ScopeHome& at) {
             at.hub_needs({"acme"});
             at.declare({"hub"});
             at.install();
             // The hub was installed while it needed only acme. Its source now has a higher
             // version and a second need, so acme/tool can come in only through the update.
             at.hub_needs({"acme", "acme/tool"}, "1.1.0");
         },
         {"skill", "update", "hub", "--no-reindex"}},
        {"an install --lock of a lock an older build wrote with both",
         [](const ScopeHome& at) {
             // A real install refuses the pair, so each skill is installed alone and the two locks
             // are joined afterwards.
             at.declare({"acme"});
             at.install();
             const std::string first = at.lock();
             fs::remove_all(at.project() / "skills/acme");
             at.declare({"acme/tool"});
             // Without the old lock and folder, the second install starts afresh and its lock
             // lists only acme/tool.
             fs::remove(at.project() / "skills.lock");
             at.install();
             const std::string second = at.lock();
             // Takes acme/tool along, as it lies inside this folder. Neither skill is on disk when
             // the refused command runs, so any folder it made would show up as a change.
             fs::remove_all(at.project() / "skills/acme");
             write_text(at.project() / "skills.lock", joined_lock(first, second, "\"acme\", \"acme/tool\""));
             at.declare({"acme", "acme/tool"});
         },
         {"project", "install", "--lock", "--no-reindex"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.label);
        const ScopeHome at;
        road.arrange(at);
        // A failed assertion inside succeed does not stop the arranging lambda or this loop.
        // Ending the test here keeps a broken setup from being reported as a wrong refusal.
        if (::testing::Test::HasFatalFailure()) return;
        const ProjectFiles before = read_project_files(at.project());

        const ProgramResult refused = at.run(road.args);
        EXPECT_EQ(refused.exit_code, 2) << refused.out;
        // Only the last line is compared, so other output may come before the error.
        EXPECT_EQ(last_line(refused.err), kScopeRefusal) << refused.err;
        EXPECT_EQ(read_project_files(at.project()), before);
        EXPECT_EQ(leftovers(at.project()), std::vector<std::string>{});
        EXPECT_EQ(recovery_markers(at.project()), std::vector<fs::path>{});
    }
}

// The global skills refuse the same combinations, global-skills.lock and the global skills folder
// left byte for byte.
TEST(SkillScopeIds, EveryGlobalRoadRefusesASkillInsideAnotherAndWritesNothing) {
    const ScopeRoad roads[] = {
        {"an add of acme beside an installed acme/tool",
         [](const ScopeHome& at) { at.succeed(at.run_global({"skill", "add", "./tool", "--no-reindex"})); },
         {"skill", "add", "./acme", "--no-reindex"}},
        {"its preview", [](const ScopeHome& at) { at.succeed(at.run_global({"skill", "add", "./tool", "--no-reindex"})); },
         {"skill", "add", "./acme", "--dry-run"}},
        {"an add of acme/tool beside an installed acme",
         [](const ScopeHome& at) { at.succeed(at.run_global({"skill", "add", "./acme", "--no-reindex"})); },
         {"skill", "add", "./tool", "--no-reindex"}},
        {"an add of a skill that depends on both", [](const ScopeHome&) {}, {"skill", "add", "./hub", "--no-reindex"}},
        {"an update that brings the scoped skill as a new dependency",
         [](const ScopeHome& at) {
             at.hub_needs({"acme"});
             at.succeed(at.run_global({"skill", "add", "./hub", "--no-reindex"}));
             at.hub_needs({"acme", "acme/tool"}, "1.1.0");
         },
         {"skill", "update", "hub", "--no-reindex"}},
        {"an install of a global lock an older build wrote with both",
         [](const ScopeHome& at) {
             const fs::path lock = at.global() / "global-skills.lock";
             at.succeed(at.run_global({"skill", "add", "./acme", "--no-reindex"}));
             const std::string first = testing::read_file(lock);
             // Removes lock and skills together, so that the second add knows nothing of acme.
             fs::remove_all(at.global());
             at.succeed(at.run_global({"skill", "add", "./tool", "--no-reindex"}));
             const std::string second = testing::read_file(lock);
             fs::remove_all(at.global());
             write_text(lock, joined_lock(first, second, "\"acme\", \"acme/tool\""));
         },
         {"project", "install", "--no-reindex"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.label);
        const ScopeHome at;
        road.arrange(at);
        if (::testing::Test::HasFatalFailure()) return;
        // The road that adds the hub arranges nothing, so the folder may not exist yet when the
        // snapshot is taken.
        fs::create_directories(at.global() / "skills");  // as every global command leaves it
        const std::map<std::string, std::string> before = at.global_files();

        const ProgramResult refused = at.run_global(road.args);
        EXPECT_EQ(refused.exit_code, 2) << refused.out;
        EXPECT_EQ(last_line(refused.err), kScopeRefusal) << refused.err;
        EXPECT_EQ(at.global_files(), before);
    }
}

// A bundle can hold neither skill beside the other: its build refuses both as members, and adding
// or installing a bundle with one beside the other installed or declared is refused unwritten.
TEST(SkillScopeIds, BundlesRefuseAMemberInsideAnotherSkillAndWriteNothing) {
    // Writes a bundle source holding the members under skills/<id>, then builds it. It hands back
    // the result unchecked, because one caller expects the build to fail and the others need it to
    // succeed.
    const auto build = [](const ScopeHome& at, const std::string& bundle, const std::vector<std::string>& members) {
        const fs::path source = at.home.home() / ("bundle-" + bundle);
        std::string manifest = "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"" + bundle + "\"\nversion = \"1.0.0\"\n";
        // Kept apart from the manifest text because each member adds to both: a table of its own
        // and a line in [dependencies]. Written straight into one string, the second member's
        // dependency would land under its member table.
        std::string dependencies = "\n[dependencies]\n";
        for (const std::string& id : members) {
            manifest += "\n[bundle.members.\"" + id + "\"]\noverridable = false\n";
            dependencies += local_entry(id, "skills/" + id);
            write_text(source / "skills" / id / "SKILL.md", skill_md(id));
        }
        // The project manifest text comes after [dependencies], so it has to open with a table
        // header; a bare key at its start would be read as a dependency.
        write_text(source / "skill-project.toml", manifest + dependencies + "\n" + kProjectManifest);
        return std::make_pair(source, run_plumewise(at.home, {"bundle", "build"}, source));
    };
    {
        SCOPED_TRACE("a build of a bundle holding both");
        const ScopeHome at;
        const auto [source, built] = build(at, "both", {"acme", "acme/tool"});
        EXPECT_EQ(built.exit_code, 2) << built.out;
        EXPECT_EQ(last_line(built.err), kScopeRefusal) << built.err;
        // The archive is named <id>-<version>.zip, the same name bundle_of returns for a build
        // that succeeds.
        EXPECT_FALSE(fs::exists(source / "both-1.0.0.zip"));
    }

    // Builds a bundle that must succeed and returns its archive's path. The check is an EXPECT
    // because ASSERT cannot be used in a lambda that returns a value.
    const auto bundle_of = [&](const ScopeHome& at, const std::string& bundle, const std::vector<std::string>& members) {
        const auto [source, built] = build(at, bundle, members);
        EXPECT_EQ(built.exit_code, 0) << built.err;
        return (source / (bundle + "-1.0.0.zip")).string();
    };
    // Here arranging returns the command, since the archive's path is known only once the bundle
    // is built in that road's own home.
    const struct {
        std::string label;
        std::function<std::vector<std::string>(const ScopeHome&)> arrange;  ///< the refused command
    } roads[] = {
        {"an add of a bundle with acme beside an installed acme/tool",
         [&](const ScopeHome& at) {
             at.declare({"acme/tool"});
             at.install();
             return std::vector<std::string>{"bundle", "add", bundle_of(at, "team", {"acme"})};
         }},
        {"an add of a bundle with acme/tool beside an installed acme",
         [&](const ScopeHome& at) {
             at.declare({"acme"});
             at.install();
             return std::vector<std::string>{"bundle", "add", bundle_of(at, "team", {"acme/tool"})};
         }},
        {"its preview",
         [&](const ScopeHome& at) {
             at.declare({"acme"});
             at.install();
             return std::vector<std::string>{"bundle", "add", bundle_of(at, "team", {"acme/tool"}), "--dry-run"};
         }},
        {"an add of a bundle with acme beside another bundle's acme/tool",
         [&](const ScopeHome& at) {
             at.succeed(at.run({"bundle", "add", bundle_of(at, "tools", {"acme/tool"})}));
             return std::vector<std::string>{"bundle", "add", bundle_of(at, "team", {"acme"})};
         }},
        {"an install declaring acme/tool beside a bundle's acme",
         [&](const ScopeHome& at) {
             at.succeed(at.run({"bundle", "add", bundle_of(at, "team", {"acme"})}));
             // declare drops what `bundle add` wrote to the manifest, so the bundle's table is
             // given again by hand. Without it the project would declare acme/tool alone, with
             // nothing to clash with.
             at.declare({"acme/tool"}, "\n[bundles.team]\nversion = \"1.0.0\"\nartifact = \".plumewise/bundles/team-1.0.0.zip\"\n");
             return std::vector<std::string>{"project", "install", "--no-reindex"};
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.label);
        const ScopeHome at;
        const std::vector<std::string> args = road.arrange(at);
        // Checks for any failure, not just fatal ones, because a failed build in bundle_of is only
        // an EXPECT failure.
        if (::testing::Test::HasFailure()) return;
        // Takes in the whole project folder, so a bundle archive left under .plumewise would be
        // noticed too.
        const std::map<std::string, std::string> before = testing::tree_snapshot(at.project());

        const ProgramResult refused = at.run(args);
        EXPECT_EQ(refused.exit_code, 2) << refused.out;
        EXPECT_EQ(last_line(refused.err), kScopeRefusal) << refused.err;
        EXPECT_EQ(testing::tree_snapshot(at.project()), before);
    }
}

// What an older build could leave, `acme/tool` in the folder of `acme`: an install says why it
// cannot go on, removing `acme` is refused without losing `acme/tool` with it, and removing
// `acme/tool` first leaves `acme` as it was installed, to be removed in turn.
TEST(SkillScopeIds, BothLeftByAnOlderBuildAreRemovedScopedFirstAndNothingIsLost) {
    const ScopeHome at;
    const fs::path skills = at.project() / "skills";
    at.declare({"acme"});
    at.install();
    const std::string first = at.lock();
    // Moved aside, not deleted, because the installed copy is put back below. Meanwhile acme/tool
    // can be installed alone into skills/acme/tool.
    fs::rename(skills / "acme", at.home.home() / "acme-installed");
    fs::remove(at.project() / "skills.lock");
    at.declare({"acme/tool"});
    at.install();
    const std::string second = at.lock();
    fs::rename(skills / "acme" / "tool", at.home.home() / "acme-installed" / "tool");
    // fs::remove deletes only an empty folder and throws otherwise, so this also proves that
    // skills/acme held nothing but tool. It clears the name for the rename that follows.
    fs::remove(skills / "acme");
    fs::rename(at.home.home() / "acme-installed", skills / "acme");
    write_text(at.project() / "skills.lock", joined_lock(first, second, "\"acme\", \"acme/tool\""));
    // Manifest, lock and folders now agree that both skills are there, with tool nested in acme's
    // folder.
    at.declare({"acme", "acme/tool"});
    const ProjectFiles left = read_project_files(at.project());

    for (const std::vector<std::string>& args : {std::vector<std::string>{"project", "install", "--no-reindex"},
                                                 std::vector<std::string>{"skill", "remove", "acme", "--force"}}) {
        SCOPED_TRACE(args[1]);
        const ProgramResult refused = at.run(args);
        EXPECT_EQ(refused.exit_code, 2) << refused.out;
        // The removal has a different reason to refuse, so its wording is left open; the exit code
        // and the unchanged files are checked for both commands.
        if (args[1] == "install") EXPECT_EQ(last_line(refused.err), kScopeRefusal);
        EXPECT_EQ(read_project_files(at.project()), left);
    }

    at.succeed(at.run({"skill", "remove", "acme/tool", "--force"}));
    // The exact map shows both halves at once: no file of acme/tool remains, and acme's SKILL.md
    // is still its source text.
    EXPECT_EQ(testing::tree_snapshot(skills / "acme"), (std::map<std::string, std::string>{{"SKILL.md", skill_md("acme")}}));
    // The same command was refused above, so it can pass only if the removal also ended the
    // declared clash.
    EXPECT_EQ(at.run({"project", "install", "--no-reindex"}).exit_code, 0);
    at.succeed(at.run({"skill", "remove", "acme", "--force"}));
    EXPECT_FALSE(fs::exists(skills / "acme"));
}

// A scope that is no skill's id is only a folder: scoped skills of one scope install side by side,
// in the project and globally, and a second install finds them as it left them.
TEST(SkillScopeIds, ScopedSkillsOfAScopeThatIsNoSkillInstallAsBefore) {
    const ScopeHome at;
    at.declare({"acme/lint", "acme/tool"});
    at.install();
    // The installed path follows the id, not the source folder: src/tool ends up in
    // skills/acme/tool.
    EXPECT_EQ(testing::read_file(at.project() / "skills/acme/tool/SKILL.md"), skill_md("acme/tool"));
    EXPECT_EQ(testing::read_file(at.project() / "skills/acme/lint/SKILL.md"), skill_md("acme/lint"));
    const ProjectFiles installed = read_project_files(at.project());
    const ProgramResult again = at.run({"project", "install", "--no-reindex"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(read_project_files(at.project()), installed);

    at.succeed(at.run_global({"skill", "add", "./tool", "--no-reindex"}));
    // The second add finds skills/acme already made by the first and must place lint beside tool
    // without taking that folder for a skill.
    at.succeed(at.run_global({"skill", "add", "./lint", "--no-reindex"}));
    EXPECT_TRUE(fs::is_regular_file(at.global() / "skills/acme/tool/SKILL.md"));
    EXPECT_TRUE(fs::is_regular_file(at.global() / "skills/acme/lint/SKILL.md"));
}

}  // namespace
}  // namespace plumewise::e2e
