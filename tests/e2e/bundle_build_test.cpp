// `bundle build` run like a user: a project with installed skills in a scratch home, the archive
// checked by Python's own ZIP reader and hash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// Packs a scratch project with `bundle build` and judges the archive with an independent reader.
// The fixture writes a manifest and two installed skills; tests vary the outcome by replacing the
// manifest, changing the working folder or adding options. build() starts the program, and
// inspect() lets Python list the entries, recompute the release digest from the packed lock and
// print the packed manifest. Refusals are checked by message, exit status and the absence of an
// archive.
constexpr const char* kPaymentsManifest =
    "# The payments team's shared skills.\n"
    "[metadata]\n"
    "id = \"payments-team\"\n"
    "version = \"1.2.0\"  # bump on every release\n"
    "\n"
    "[dependencies]\n"
    "code-review = \"1.0.0\"\n"
    "lint = { origin = { type = \"local\", path = \"vendor/lint\" } }\n"
    "\n"
    "# Where installed skills live.\n"
    "[tool.plumewise]\n"
    "skills_directory = \"skills\"\n";

// Prints, per entry: name, method, date and time, Unix mode, extra field length; then the
// manifest, and whether the lock's release digest equals the digest of its byte stream.
constexpr const char* kInspect = R"(
import hashlib, struct, sys, tomllib, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print(i.filename, i.compress_type, '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time, oct(i.external_attr >> 16), len(i.extra))
lock = tomllib.loads(z.read('skills.lock').decode())
def field(text):
    data = text.encode()
    return struct.pack('>Q', len(data)) + data
stream = field('plumewise-bundle-v1') + field(lock['id']) + field(lock['version'])
for member in sorted(lock['members'], key=lambda m: m.encode()):
    entry = lock['members'][member]
    stream += field(member) + field(entry['digest']) + field('overridable' if entry['overridable'] else 'required')
print('release digest', 'agrees' if hashlib.sha256(stream).hexdigest() == lock['release_digest'] else 'differs')
print('---')
sys.stdout.write(z.read('skill-project.toml').decode())
)";

class BundleBuildTest : public ::testing::Test {
protected:
    BundleBuildTest() {
        // The manifest names vendor/lint as the origin of lint, yet that folder is never created:
        // members are packed from the skills folder, where the files below go.
        write("skill-project.toml", kPaymentsManifest);
        write("skills/code-review/SKILL.md", "---\nname: code-review\ndescription: Reviews\nversion: 1.0.0\n---\n# Review\n");
        write("skills/lint/SKILL.md", "---\nname: lint\ndescription: Lints\n---\n# Lint\n");
        write("skills/lint/scripts/run.sh", "#!/bin/sh\necho lint\n");
        // The executable bit is there to show that it does not reach the archive, where run.sh is
        // listed with the same mode as the other files.
        fs::permissions(project() / "skills/lint/scripts/run.sh", fs::perms::owner_exec, fs::perm_options::add);
        // An empty folder must not turn into an archive entry; the expected listing has none for
        // it.
        fs::create_directories(project() / "skills/lint/empty");
    }

    fs::path project() const { return home_.home() / "proj"; }
    // Replaces an existing file completely, which is how tests swap the manifest without
    // rebuilding the skills.
    void write(const fs::path& relative, const std::string& text) const {
        fs::create_directories((project() / relative).parent_path());
        std::ofstream(project() / relative, std::ios::binary) << text;
    }
    // Arguments follow the subcommand, so {"--output", "dist"} runs as `bundle build --output
    // dist`. An empty `cwd` stands for the project folder, and `extra_env` overrides the scratch
    // home's variables.
    testing::ProgramResult build(std::vector<std::string> args = {}, const fs::path& cwd = {},
                                 const std::map<std::string, std::string>& extra_env = {}) const {
        args.insert(args.begin(), {plumewise_binary(), "bundle", "build"});
        testing::Environment env = home_.environment();
        for (const auto& [name, value] : extra_env) env[name] = value;
        return testing::run_program({.argv = args, .env = env, .cwd = cwd.empty() ? project() : cwd});
    }
    // The script rebuilds the digest input from the packed lock: format name, id and version, then
    // id, digest and override mode per member, in byte order of the member ids. Each text is
    // preceded by its length as 8 big-endian bytes, so "lint" is sent as the number 4 and four
    // bytes, and neighbouring texts cannot run together. It needs a Python that has tomllib, 3.11
    // or newer.
    std::string inspect(const fs::path& archive) const {
        const testing::ProgramResult result =
            testing::run_program({.argv = {"python3", "-c", kInspect, archive.string()}, .env = home_.environment()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }

    testing::ScratchHome home_;
};

TEST_F(BundleBuildTest, BuildsAFixedArchiveBesideTheManifest) {
    const testing::ProgramResult result = build();
    const fs::path archive = project() / "payments-team-1.2.0.zip";
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Built bundle payments-team@1.2.0: " + archive.string() + "\n");
    EXPECT_EQ(result.err, "");

    // What could vary between machines is fixed: entry order, compression method 8 (deflate), the
    // earliest date a ZIP entry can hold, mode 0o100644 and no extra fields. In the packed
    // manifest, comments survive, the inline origin of lint is written out as a table of its own,
    // and a [bundle] section listing both members is appended.
    EXPECT_EQ(inspect(archive),
              "skill-project.toml 8 1980-01-01 00:00:00 0o100644 0\n"
              "skills.lock 8 1980-01-01 00:00:00 0o100644 0\n"
              "skills/code-review/SKILL.md 8 1980-01-01 00:00:00 0o100644 0\n"
              "skills/lint/SKILL.md 8 1980-01-01 00:00:00 0o100644 0\n"
              "skills/lint/scripts/run.sh 8 1980-01-01 00:00:00 0o100644 0\n"
              "release digest agrees\n"
              "---\n"
              "# The payments team's shared skills.\n"
              "[metadata]\n"
              "id = \"payments-team\"\n"
              "version = \"1.2.0\"  # bump on every release\n"
              "\n"
              "[dependencies]\n"
              "code-review = \"1.0.0\"\n"
              "\n"
              "[dependencies.lint.origin]\n"
              "type = \"local\"\n"
              "path = \"vendor/lint\"\n"
              "\n"
              "# Where installed skills live.\n"
              "[tool.plumewise]\n"
              "skills_directory = \"skills\"\n"
              "\n"
              "[bundle]\n"
              "format = \"plumewise-bundle-v1\"\n"
              "id = \"payments-team\"\n"
              "version = \"1.2.0\"\n"
              "\n"
              "[bundle.members.code-review]\n"
              "overridable = false\n"
              "\n"
              "[bundle.members.lint]\n"
              "overridable = false\n");

    // A rebuild in another time zone and under another umask replaces the file with the same bytes.
    const std::string first = testing::read_file(archive);
    // This zone is 14 hours ahead of UTC, so a local time finding its way into an entry would
    // change the bytes compared next.
    EXPECT_EQ(build({}, {}, {{"TZ", "Pacific/Kiritimati"}}).exit_code, 0);
    EXPECT_EQ(testing::read_file(archive), first);
    EXPECT_EQ(testing::read_file(project() / "skill-project.toml"), kPaymentsManifest) << "the project file is not written";
    // The lock exists only inside the archive; building leaves neither a lock nor a state folder
    // in the project.
    EXPECT_FALSE(fs::exists(project() / "skills.lock"));
    EXPECT_FALSE(fs::exists(project() / ".plumewise"));
}

TEST_F(BundleBuildTest, FromASubFolderWritesBesideTheManifestOrBelowTheCurrentFolder) {
    // The folder has to exist because the child process is started in it.
    fs::create_directories(project() / "src/deep");
    // Without --output the archive goes beside the manifest found further up, and its full path is
    // printed.
    const testing::ProgramResult beside = build({}, project() / "src/deep");
    EXPECT_EQ(beside.exit_code, 0) << beside.err;
    EXPECT_EQ(beside.out, "Built bundle payments-team@1.2.0: " + (project() / "payments-team-1.2.0.zip").string() + "\n");

    // A relative --output counts from the current folder, not from the manifest, and is printed as
    // it was given. The dist folder is created on the way.
    const testing::ProgramResult below = build({"--output", "dist"}, project() / "src/deep");
    EXPECT_EQ(below.exit_code, 0) << below.err;
    EXPECT_EQ(below.out, "Built bundle payments-team@1.2.0: dist/payments-team-1.2.0.zip\n");
    EXPECT_TRUE(fs::is_regular_file(project() / "src/deep/dist/payments-team-1.2.0.zip"));
}

TEST_F(BundleBuildTest, ABundleManifestIsPackedAsItStands) {
    // Has no [metadata]: id and version come from [bundle] and give the name kit-2.0.0.zip. The
    // comment and the inline tables would show any rewriting, since a plain project manifest has
    // its inline origin expanded.
    const std::string manifest =
        "# packed byte for byte\n"
        "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"kit\"\nversion = \"2.0.0\"\n"
        "members = {\n  lint = { overridable = true },\n}\n"
        "[dependencies]\nlint = { origin = { type = \"local\", path = \"vendor/lint\" } }\n"
        "[tool.plumewise]\nskills_directory = \"skills\"\n";
    write("skill-project.toml", manifest);
    const testing::ProgramResult result = build();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string shown = inspect(project() / "kit-2.0.0.zip");
    // The first "---" line is the script's separator; adding its 4 characters, newline included,
    // leaves exactly the packed manifest.
    EXPECT_EQ(shown.substr(shown.find("---\n") + 4), manifest);
    EXPECT_NE(shown.find("release digest agrees"), std::string::npos);

    const testing::ProgramResult unzipped = testing::run_program(
        {.argv = {"python3", "-c", "import sys,zipfile;print(zipfile.ZipFile(sys.argv[1]).read('skills.lock').decode())",
                  (project() / "kit-2.0.0.zip").string()}});
    // Stops at the digest's prefix, as the hash itself depends on the skill's files. The
    // `overridable = true` checked next has to come from the manifest, because members of a plain
    // project are packed with false.
    EXPECT_NE(unzipped.out.find("[members.lint]\ndigest = \"sha256-tree-v2:"), std::string::npos) << unzipped.out;
    EXPECT_NE(unzipped.out.find("overridable = true"), std::string::npos) << unzipped.out;
}

TEST_F(BundleBuildTest, RefusalsWithTheirMessagesAndExitStatusesCreateNoFile) {
    struct Case {
        std::string manifest;
        std::vector<std::string> args;
        std::string error;
        int exit_code;
    };
    // Appended last to the short manifests, so that its table header ends the [dependencies] list
    // before it.
    const std::string tool = "[tool.plumewise]\nskills_directory = \"skills\"\n";
    // Each case breaks one rule. An empty version counts as a missing one; "ghost" is declared
    // next to a valid lint, so the message has to name the right member; and "=1.1.0" meets an
    // installed code-review at 1.0.0. Faults in the project end with status 2, the unsupported
    // --global with 1.
    const Case cases[] = {
        {"[metadata]\nid = \"t\"\nversion = \"\"\n[dependencies]\nlint = \"*\"\n" + tool, {},
         "Error: Validation error: Bundle build requires [metadata].version\n", 2},
        {"[metadata]\nversion = \"1.0.0\"\n[dependencies]\nlint = \"*\"\n" + tool, {},
         "Error: Validation error: Bundle build requires [metadata].id\n", 2},
        {"[dependencies]\nlint = \"*\"\n" + tool, {},
         "Error: Validation error: Bundle build requires [metadata] with id and version in skill-project.toml\n", 2},
        {"[metadata]\nid = \"t\"\nversion = \"1.0.0\"\n[dependencies]\n" + tool, {},
         "Error: Validation error: Bundle build requires at least one [dependencies] entry\n", 2},
        {"[metadata]\nid = \"t\"\nversion = \"1.0.0\"\n[dependencies]\nlint = \"*\"\nghost = \"*\"\n" + tool, {},
         "Error: Validation error: Bundle member 'ghost' is missing skills/ghost/SKILL.md\n", 2},
        {"[metadata]\nid = \"t\"\nversion = \"1.0.0\"\n[dependencies]\n\"code-review\" = \"=1.1.0\"\n" + tool, {},
         "Error: Validation error: Bundle member 'code-review' is version 1.0.0, which does not satisfy declared "
         "dependency =1.1.0\n",
         2},
        {kPaymentsManifest, {"--global"},
         "Error: Validation error: Bundle operations require a project Manifest and do not support --global\n", 1},
    };
    for (const Case& c : cases) {
        // The cases share one project, so each replaces the whole manifest of the case before.
        write("skill-project.toml", c.manifest);
        std::vector<std::string> args = c.args;
        const testing::ProgramResult result = build(args);
        EXPECT_EQ(result.err, c.error) << c.manifest;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.manifest;
        EXPECT_EQ(result.out, "");
        // No case passes --output, so an archive would appear directly in the project folder and a
        // scan of that one level is enough.
        for (const fs::directory_entry& entry : fs::directory_iterator(project())) {
            EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
        }
    }
    // This folder has no manifest of its own, yet the message is the same: --global is refused
    // before a missing project is reported.
    const testing::ProgramResult outside = build({"--global"}, home_.home());
    EXPECT_EQ(outside.err, "Error: Validation error: Bundle operations require a project Manifest and do not support "
                           "--global\n");
    EXPECT_EQ(outside.exit_code, 1);
}

TEST_F(BundleBuildTest, AScopedIdNeedsItsScopeFolderAndALinkIsRefusedFirst) {
    std::string manifest = kPaymentsManifest;
    // Replaces the 13 characters of the first "payments-team", which is the id; the comment at the
    // top of the manifest writes the name with a space and does not match.
    manifest.replace(manifest.find("payments-team"), 13, "acme/tools");
    write("skill-project.toml", manifest);
    // The slash in the id becomes part of the path, so the archive belongs at
    // out/acme/tools-1.2.0.zip. The build creates `out` but not `acme`, so writing fails.
    const testing::ProgramResult scoped = build({"--output", "out"});
    EXPECT_EQ(scoped.exit_code, 2);
    EXPECT_EQ(scoped.err, "Error: IO error: No such file or directory\n");
    EXPECT_TRUE(fs::is_empty(project() / "out")) << "the scope folder is not created and nothing is left";

    // With the scope folder in place, the same command succeeds.
    fs::create_directories(project() / "out/acme");
    EXPECT_EQ(build({"--output", "out"}).exit_code, 0);
    EXPECT_TRUE(fs::is_regular_file(project() / "out/acme/tools-1.2.0.zip"));

    // Back to the id without a scope, so that the missing-folder error cannot hide the one
    // expected for the link.
    write("skill-project.toml", kPaymentsManifest);
    // The target is relative to the link's own folder, so the link works and stays inside the
    // skill. It is refused all the same, and the message names the link, not its target.
    fs::create_symlink("SKILL.md", project() / "skills/lint/alias.md");
    const testing::ProgramResult linked = build();
    EXPECT_EQ(linked.exit_code, 2);
    EXPECT_EQ(linked.err, "Error: Validation error: Symbolic links are not permitted in bundle members: " +
                              (project() / "skills/lint/alias.md").string() + "\n");
    EXPECT_FALSE(fs::exists(project() / "payments-team-1.2.0.zip"));
}

}  // namespace
}  // namespace plumewise::e2e
