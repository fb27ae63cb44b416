/*
 * Checks which project files the loader accepts, converts or refuses, by comparing exact messages
 * or parts of the loaded model. Most tests hand TOML text straight to the parser; a helper turns a
 * refusal into its message and a success into "no error", so one table can hold many inputs beside
 * their outcomes. Shared text fragments supply a valid base, and a case adds the keys under test
 * to it. The last test goes through paths on disk, and the notice test relies on logging state
 * that lives as long as the process.
 */
#include "plumewise/core/manifest/manifest_loading.hpp"

#include <gtest/gtest.h>
#include <plumewise/version.hpp>

#include "../logging/captured_stderr.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::manifest {
namespace {

/// The loader's message for `text`, or "no error".
std::string load_problem(std::string_view text) {
    // Only ServiceError becomes text. Another exception type leaves the helper and fails the
    // running test.
    try {
        parse_project_manifest(text);
    } catch (const ServiceError& error) {
        // EXPECT fits here because ASSERT needs a void function. A wrong kind is recorded, and the
        // detail is still returned for the caller's own comparison.
        EXPECT_EQ(error.kind(), ServiceError::Kind::Config);
        return error.detail();
    }
    return "no error";
}

// The reference points into `manifest`, which must outlive its use. The entry must exist and be an
// inline git origin, not a plain version string.
const model::GitOrigin& git_origin(const ProjectManifest& manifest, const std::string& id) {
    const auto& spec = manifest.dependencies->entries.at(id);
    return *std::get<DependencySpec::Inline>(spec.value).origin.get_if<model::GitOrigin>();
}

// The text ends inside the second array entry, so keys appended to it belong to `corp`. That is
// why the refusals below name 'corp' and why an unknown key is reported under `repositories.1`,
// the zero-based index of that entry.
constexpr std::string_view kRepositoryTable = R"(
[tool.plumewise]
skills_directory = "skills"

[[tool.plumewise.repositories]]
name = "first"
type = "http-registry"
priority = 1
index_url = "https://one.example/index"

[[tool.plumewise.repositories]]
name = "corp"
type = "http-registry"
priority = 2
index_url = "https://corp.example/index"
)";

// `keys` must be whole `key = value` lines. They join `corp` as long as no table header comes
// before them.
std::string with_repository_keys(std::string_view keys) { return std::string(kRepositoryTable) + std::string(keys); }

// Several inputs hold a second mistake, so the expected message also fixes which check speaks
// first. A change in the order of checks can break a case without changing any rule.
TEST(ManifestLoading, RefusesWhatAProjectFileMustNotHold) {
    // Builds the refusal around the repository's name. An entry without a `name` is reported as
    // `<unnamed>`, which one case below passes in.
    const auto command_refusal = [](std::string_view name) {
        return "Parse error: Repository '" + std::string(name) +
               "' sets auth type \"command\" in a project file. A project file cannot name "
               "a command for Plumewise to run, because anyone who can change the file could run code on your machine. "
               "Configure this repository in your user repositories.toml instead (`plumewise repo add --user ... "
               "--auth-type command`).";
    };
    // Two spellings lead to this text: `type = "command"`, and a `command` key beside another type
    // such as "pat".
    const std::string command = command_refusal("corp");
    const std::string managed =
        "Parse error: skill-project.toml contains managed settings. A project file can't set them, because anyone "
        "who can change it could redirect where this machine's skills come from or choose a command to run. Set "
        "them in the system managed.toml or in your user managed.toml.";
    // A blank `env_var` counts as absent: two spaces give the same message as leaving the key out.
    const std::string bearer =
        "Parse error: Repository 'corp' has bearer auth without `env_var`; name the environment variable that "
        "holds the token, e.g. auth = { type = \"bearer\", env_var = \"REGISTRY_TOKEN\" }.";
    struct Case {
        std::string text;
        std::string message;
    };
    // The first two inputs also hold a value of the wrong type (`skills_directory = 1`, `x = 3`),
    // yet the managed message is expected, so that check has to come before the typed read.
    // `managed` is refused both under `tool.plumewise` and at the top level, even as `false`. The
    // version in the schema message comes from kVersion, so a release does not change this table.
    const Case cases[] = {
        {"[tool.plumewise]\nskills_directory = 1\n[tool.plumewise.managed]\nmode = \"on\"\n", managed},
        {"managed = false\n[dependencies]\nx = 3\n", managed},
        {with_repository_keys("auth = { type = \"command\" }\n"), command},
        {with_repository_keys("auth = { type = \"pat\", command = [\"get-token\"] }\n"), command},
        {with_repository_keys("auth = { type = \"bearer\", env_var = \"  \" }\n"), bearer},
        {with_repository_keys("auth = { type = \"bearer\" }\n"), bearer},
        {"[tool.plumewise]\n[[tool.plumewise.repositories]]\nauth = { command = \"x\" }\n",
         command_refusal("<unnamed>")},
        {"schema_version = \"3\"\n",
         "Parse error: skill-project.toml declares schema_version '3', which this Plumewise (" + std::string(kVersion) +
             ") does not understand — it knows '1' and '2'. It was probably written by a newer Plumewise — upgrade, "
             "or remove the schema_version line if you set it by hand."},
        {"[tool.plumewise]\nskils_directory = \"skills\"\n",
         "Parse error: skill-project.toml has settings that Plumewise does not recognise: "
         "tool.plumewise.skils_directory. Check the spelling, or remove them if they are meant for a newer Plumewise."},
        {with_repository_keys("colour = \"blue\"\n"),
         "Parse error: skill-project.toml has settings that Plumewise does not recognise: "
         "tool.plumewise.repositories.1.colour. Check the spelling, or remove them if they are meant for a newer "
         "Plumewise."},
    };
    // The cases have no names, so the input text is streamed to show which one failed.
    for (const Case& c : cases) EXPECT_EQ(load_problem(c.text), c.message) << c.text;
}

// These inputs lie just beyond the refusals above: a bearer entry that names its variable, a "pat"
// entry without a command, and keys that belong to another tool. An unknown table passes while it
// is empty, whereas an unknown key with a value is refused.
TEST(ManifestLoading, AcceptsWhatThePolicyLetsThrough) {
    const std::string cases[] = {
        with_repository_keys("auth = { type = \"bearer\", env_var = \"CORP_TOKEN\" }\n"),
        with_repository_keys("auth = { type = \"pat\" }\n"),
        "[tool.plumewise]\nskills_directory = \"s\"\n[tool.plumewise.later]\n",  // an unknown empty table
        "[tool.other]\nanything = 1\n[tool.plumewise]\n",
        "schema_version = \"2\"\n[dependencies]\n",
    };
    for (const std::string& text : cases) EXPECT_EQ(load_problem(text), "no error") << text;
    // A text without `schema_version` loads as the current schema, so later code sees "2" and not
    // an empty value.
    EXPECT_EQ(parse_project_manifest("").schema_version, "2");
}

TEST(ManifestLoading, ReportsReaderErrorsWithTheirLine) {
    const std::string syntax = load_problem("[dependencies]\na = \"1.0.0\"\nb = = 2\n");
    EXPECT_TRUE(syntax.starts_with("Parse error: TOML syntax error at line 3: ")) << syntax;
    // A plain version string is valid in the current form too, so a syntax error beside it must
    // not bring up the advice about the old format.
    EXPECT_EQ(syntax.find("hint:"), std::string::npos);

    const std::string type = load_problem("schema_version = \"2\"\n\n[tool.plumewise]\ninstall_depth = \"deep\"\n");
    EXPECT_TRUE(type.starts_with("Parse error: TOML syntax error at line 4: ")) << type;
    // An integer version is no version to the probe: the strict read refuses it, and the file loads
    // only when the pre-Origin reader accepts it.
    const std::string current = "[dependencies]\nc = { origin = { type = \"git\", url = \"https://git.example/c.git\" } }\n";
    EXPECT_TRUE(load_problem("schema_version = 2\n" + current).starts_with("Parse error: TOML syntax error at line 1: "));
    EXPECT_EQ(parse_project_manifest("schema_version = 2\n").schema_version, "2");
}

// The text declares no schema version, which the conversion depends on. It opens with the table
// header and ends inside that table, so a test can put a schema line in front or append one more
// dependency.
constexpr std::string_view kPreOriginFile = R"([dependencies]
pinned = "1.2.0"
plain-git = { source = "git", url = "https://git.example/a.git", version = "9.9.9", editable = true }
branch-git = { source = "git", url = "https://git.example/b.git", branch = "main" }
zip = { source = "zip-url", url = "https://files.example/z.zip" }
mine = { source = "local", path = "../mine", editable = true, groups = [] }
acme-skill = { source = "source", name = "acme", version = "^1.2", groups = ["dev"] }
)";

TEST(ManifestLoading, ConvertsThePreOriginFormInMemory) {
    const ProjectManifest manifest = parse_project_manifest(kPreOriginFile);
    EXPECT_EQ(manifest.schema_version, "2");
    // Returns a copy, so the comparisons hold no reference into the manifest. std::get throws if
    // the entry is still a plain version string.
    const auto inline_of = [&](const std::string& id) {
        return std::get<DependencySpec::Inline>(manifest.dependencies->entries.at(id).value);
    };
    // A bare version stays a plain string; it is not turned into a repository origin.
    EXPECT_EQ(manifest.dependencies->entries.at("pinned"), DependencySpec{"1.2.0"});
    // The `version` and `editable` keys of this git entry leave no trace: the result equals an
    // origin built from the URL alone, with the default ref.
    EXPECT_EQ(inline_of("plain-git").origin, model::Origin(model::GitOrigin{"https://git.example/a.git"}));
    EXPECT_EQ(inline_of("branch-git").origin, model::Origin(model::GitOrigin{"https://git.example/b.git", model::GitRef::branch("main")}));
    EXPECT_EQ(inline_of("zip").origin, model::Origin(model::ZipUrlOrigin{"https://files.example/z.zip"}));
    // Unlike the git entry above, a local one keeps its `editable` flag.
    EXPECT_EQ(inline_of("mine").origin, model::Origin(model::LocalOrigin{"../mine", true}));
    // An empty `groups` list stays an empty list, while a missing key gives nullopt, as checked
    // for `plain-git` below. Merging the two would lose what the file said.
    EXPECT_EQ(inline_of("mine").groups, std::vector<std::string>{});
    // The old `name` key becomes the repository, and the dependency's own key becomes the skill:
    // "acme" and "acme-skill".
    EXPECT_EQ(inline_of("acme-skill").origin,
              model::Origin(model::RepositoryOrigin{"acme", "acme-skill", model::parse_version_requirement("^1.2")}));
    EXPECT_EQ(inline_of("acme-skill").groups, std::vector<std::string>{"dev"});
    EXPECT_EQ(inline_of("plain-git").groups, std::nullopt);
}

TEST(ManifestLoading, PreOriginFormFailsWithItsMessagesAndHint) {
    // The hint follows the reader's own message after a blank line, so it is matched as an ending.
    const std::string hint =
        "\n\nhint: this manifest looks like the pre-Origin `[dependencies]` format (`source = \"git\"` + flat "
        "fields). Replace each dependency's `source`/flat fields with `origin = { type = "
        "\"git|local|zip-url|repository\", … }`.";
    struct Case {
        std::string text;
        std::string message;  // the whole message, or the start and end of a reader's message
    };
    // These files are recognised as the old form but cannot be converted. They get a message
    // naming the dependency and the field or constraint at fault, compared whole and therefore
    // without the hint.
    const Case cases[] = {
        {"[dependencies]\nz = { source = \"zip-url\" }\n",
         "Parse error: legacy dependency 'z' declares source but is missing required field 'zip_url'; cannot "
         "migrate it automatically"},
        {"[dependencies]\ng = { source = \"git\", branch = \"main\" }\n",
         "Parse error: legacy dependency 'g' declares source but is missing required field 'url'; cannot migrate "
         "it automatically"},
        {"[dependencies]\nr = { source = \"source\", name = \"acme\", version = \"not-a-version\" }\n",
         "Parse error: legacy dependency 'r' has an unparseable version constraint 'not-a-version': Invalid "
         "constraint format: not-a-version"},
    };
    for (const Case& c : cases) EXPECT_EQ(load_problem(c.text), c.message) << c.text;

    // Three files that resemble the old form but are not converted: one declares a schema version,
    // one mixes in a current `origin` entry, and one has an entry without `source`. The reader's
    // error stands for these, with the hint added.
    const std::string mistakes[] = {
        "schema_version = \"1\"\n" + std::string(kPreOriginFile),
        std::string(kPreOriginFile) +
            "current = { origin = { type = \"git\", url = \"https://git.example/c.git\" } }\n",
        "[dependencies]\nnosource = { url = \"https://git.example/a.git\" }\n"
        "other = { source = \"git\", url = \"u\" }\n",
    };
    // The middle of the message is the TOML reader's wording, so only the start and the hint are
    // fixed here.
    for (const std::string& text : mistakes) {
        const std::string message = load_problem(text);
        EXPECT_TRUE(message.starts_with("Parse error: TOML syntax error at line ")) << message;
        EXPECT_TRUE(message.ends_with(hint)) << message;
    }
}

constexpr std::string_view kTreeUrl = "https://github.com/o/r/tree/main/skills/x";

// An empty `schema` leaves the version line out altogether. `extra` lands in the open `origin`
// table, so it must be complete lines such as `subdir = "a"` with a line break at the end.
std::string tree_dependency(std::string_view schema, std::string_view url, std::string_view extra = "") {
    std::string text;
    if (!schema.empty()) text += "schema_version = \"" + std::string(schema) + "\"\n";
    return text + "[dependencies.x.origin]\ntype = \"git\"\nurl = \"" + std::string(url) + "\"\n" + std::string(extra);
}

TEST(ManifestLoading, UpgradesTreeUrlsWithOneNoticePerProcess) {
    // The notice is read from standard error, so logging is set up and the capture started before
    // the first load.
    logging::init_logging(false);
    test::CapturedStderr captured;
    for (int load = 0; load < 3; ++load) {
        const ProjectManifest manifest = parse_project_manifest(tree_dependency("1", kTreeUrl));
        // Checked on each pass because holding back a repeated notice must not hold back the
        // conversion. `/tree/main/skills/x` splits into branch `main` and subdirectory `skills/x`.
        EXPECT_EQ(git_origin(manifest, "x"),
                  (model::GitOrigin{"https://github.com/o/r.git", model::GitRef::branch("main"), "skills/x"}));
        EXPECT_EQ(manifest.schema_version, "2");
    }
    const std::string log = captured.text();
    // Three loads must give exactly one line: zero would mean a silent rewrite, three a notice
    // repeated on each load.
    EXPECT_EQ(test::occurrences(log,
                                "manifest: rewrote git origin for 'x': url=https://github.com/o/r.git "
                                "subdir=skills/x ref=Branch(\"main\") (schema 1 -> 2; will be saved on next write)"),
              1U)
        << log;
}

// A tree URL does not show where the ref ends and the path begins. Without a declared ref the
// first segment is taken, so `main/a` gives `main` and `a`. A declared ref settles longer names:
// with `feat/x`, the rest of `feat/x/skills/a` is `skills/a`.
TEST(ManifestLoading, CombinesTheDeclaredRefAndSubdirWithTheTreeUrl) {
    // Forty hexadecimal digits are read as a commit and not a branch. The upper-case input must
    // come out in lower case, as the expected value shows.
    const std::string commit(40, 'A');
    struct Case {
        std::string url;
        std::string extra;
        model::GitOrigin expected;
    };
    // A declared tag stays a tag instead of becoming a branch. A declared `subdir` may repeat the
    // URL's path, or supply it when the URL ends at the ref. The last two URLs, one with an
    // escaped slash and one on another host, come back unchanged and without a ref.
    const Case cases[] = {
        {"https://github.com/o/r/tree/feat/x/skills/a",
         "ref = { branch = \"feat/x\" }\n",
         {"https://github.com/o/r.git", model::GitRef::branch("feat/x"), "skills/a"}},
        {"https://github.com/o/r/tree/v1",
         "ref = { tag = \"v1\" }\n",
         {"https://github.com/o/r.git", model::GitRef::tag("v1")}},
        {"https://github.com/o/r/tree/" + commit + "/a",
         "",
         {"https://github.com/o/r.git", model::GitRef::commit(std::string(40, 'a')), "a"}},
        {"https://github.com/o/r/tree/main/a",
         "subdir = \"a\"\n",
         {"https://github.com/o/r.git", model::GitRef::branch("main"), "a"}},
        {"https://github.com/o/r/tree/main",
         "subdir = \"kept\"\n",
         {"https://github.com/o/r.git", model::GitRef::branch("main"), "kept"}},
        {"https://github.com/o/r/tree/feat%2Fx/a", "", {"https://github.com/o/r/tree/feat%2Fx/a"}},  // no tree URL
        {"https://git.example/o/r/tree/main/a", "", {"https://git.example/o/r/tree/main/a"}},
    };
    for (const Case& c : cases) {
        // No schema version is declared here, and the URLs are still rewritten. The temporary
        // manifest lives until the end of the whole expression, so the returned reference holds
        // during the comparison.
        EXPECT_EQ(git_origin(parse_project_manifest(tree_dependency("", c.url, c.extra)), "x"), c.expected) << c.url;
    }
}

TEST(ManifestLoading, RefusesTreeUrlsThatContradictTheOriginOrTheSchema) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Under schema 1 a tree URL may stand beside `ref` or `subdir` only if they agree: tag `v1`
    // does not match a path starting `v2`, nor `a` the path `b`. Under schema 2 the URL itself is
    // refused, and the message spells out the replacement tables. That text omits `subdir` when
    // the URL has no path, and writes `v1` as a branch because nothing declares it a tag.
    const Case cases[] = {
        {tree_dependency("1", "https://github.com/o/r/tree/v2/a", "ref = { tag = \"v1\" }\n"),
         "Parse error: dependency 'x' declares ref 'v1' but its url 'https://github.com/o/r/tree/v2/a' points at "
         "'/tree/v2/a'; the ref does not match the /tree/ path — fix one of them"},
        {tree_dependency("1", "https://github.com/o/r/tree/main/b", "subdir = \"a\"\n"),
         "Parse error: dependency 'x' sets subdir 'a' but its url 'https://github.com/o/r/tree/main/b' points at "
         "'b'; the two disagree — fix one of them"},
        {tree_dependency("2", kTreeUrl),
         "Parse error: dependency 'x' declares the GitHub browser url 'https://github.com/o/r/tree/main/skills/x', "
         "which git cannot clone. Schema version 2 keeps the repository, the subdirectory and the branch apart:\n\n"
         "[dependencies.x.origin]\ntype = \"git\"\nurl = \"https://github.com/o/r.git\"\nsubdir = \"skills/x\"\n"
         "[dependencies.x.origin.ref]\nbranch = \"main\"\n"},
        {tree_dependency("2", "https://github.com/o/r/tree/v1"),
         "Parse error: dependency 'x' declares the GitHub browser url 'https://github.com/o/r/tree/v1', which git "
         "cannot clone. Schema version 2 keeps the repository, the subdirectory and the branch apart:\n\n"
         "[dependencies.x.origin]\ntype = \"git\"\nurl = \"https://github.com/o/r.git\"\n"
         "[dependencies.x.origin.ref]\nbranch = \"v1\"\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(load_problem(c.text), c.message) << c.text;
}

TEST(ManifestLoading, LoadsFilesThroughTheirPath) {
    plumewise::testing::ScratchDir dir;
    const auto path = dir.write("skill-project.toml", "[dependencies]\na = \"1.0.0\"\n");
    EXPECT_EQ(load_project_manifest(path).dependencies->entries.at("a"), DependencySpec{"1.0.0"});

    const auto missing = dir.path() / "none" / "skill-project.toml";
    // The files are written while this array is built. The second member is only a prefix, since
    // the system's wording for reading a directory and the parser's wording for `[x` are not fixed
    // here. Byte 0xFF cannot occur in UTF-8, so that file fails as a read error before any TOML is
    // parsed.
    const std::pair<std::filesystem::path, std::string> failures[] = {
        {missing, "Manifest file not found: " + missing.string()},
        {dir.write("bad.toml", "a = \"\xff\"\n"), "IO error: stream did not contain valid UTF-8"},
        {dir.path(), "IO error: "},
        {dir.write("broken.toml", "[x"), "Parse error: "},
    };
    for (const auto& [failing, detail] : failures) {
        try {
            load_project_manifest(failing);
            ADD_FAILURE() << failing;
        } catch (const ServiceError& error) {
            // Missing, unreadable and malformed files share one kind, so callers tell them apart
            // by the detail alone.
            EXPECT_EQ(error.kind(), ServiceError::Kind::Config) << failing << ": " << error.what();
            EXPECT_TRUE(error.detail().starts_with(detail)) << failing << ": " << error.what();
        }
    }
}

}  // namespace
}  // namespace plumewise::core::manifest
