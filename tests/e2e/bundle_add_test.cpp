// `bundle add` run like a user: archives made by `bundle build` in a source project of the same
// scratch home, a second project that adds them, and an https artifact host on loopback.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/testing/http_server.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// Runs `bundle add` in a child process against real archives and compares its output, exit status
// and the files it leaves. The fixture constructor writes a source project and a target project
// under one scratch home, builds release 1.2.0 and copies the archive into the target, from where
// the tests add it by name. A derived fixture serves the same bytes from loopback servers to cover
// downloads. Each test gets a fresh home, but the steps inside a test build on one another:
// previews and refusals come before the first real install, because that install changes the
// manifest, lock and history.
constexpr const char* kSourceManifest =
    "[metadata]\nid = \"payments-team\"\nversion = \"{version}\"\n\n"
    "[dependencies]\ncode-review = \"1.0.0\"\nlint = { origin = { type = \"local\", path = \"skills/lint\" } }\n\n"
    "[tool.plumewise]\nskills_directory = \"skills\"\n";

const std::string kRelease = "payments-team@1.2.0";
// Must stay below kRelease: both strings are built at program start, in order of definition, and
// this one reads the other.
const std::string kNotInstalledYet = "Would install bundle " + kRelease + ":\n  add code-review\n  add lint\n  lock\n  manifest\n"
                                     "No changes were applied\n";

class BundleAddTest : public ::testing::Test {
protected:
    BundleAddTest() {
        // The version here satisfies `code-review = "1.0.0"` in the source manifest; lint carries
        // none and is declared by origin instead.
        write("src/skills/code-review/SKILL.md", "---\nname: code-review\ndescription: Reviews\nversion: 1.0.0\n---\n");
        write("src/skills/lint/SKILL.md", "---\nname: lint\ndescription: Lints\n---\n# Lint\n");
        // Also creates the project folder, so it has to come before build(), whose copy_file does
        // not create the target's parent.
        write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n");
        built_ = build("1.2.0");
    }

    fs::path project() const { return home_.home() / "proj"; }
    // Creates missing parents and truncates an existing file, so a second write to the same path
    // replaces the content. The stream is a temporary that closes at the end of its statement, so
    // the bytes are on disk before a child process starts.
    fs::path write(const fs::path& relative, const std::string& text) const {
        const fs::path path = home_.home() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    /// Builds the source project at `version` and copies the archive into the project.
    fs::path build(const std::string& version) const {
        std::string manifest = kSourceManifest;
        // The placeholder is 9 characters long and occurs once: with "1.2.0" the line becomes
        // `version = "1.2.0"`.
        manifest.replace(manifest.find("{version}"), 9, version);
        write("src/skill-project.toml", manifest);
        const ProgramResult built = run_plumewise(home_, {"bundle", "build"}, home_.home() / "src");
        // An ASSERT cannot be used in a function that returns a value. After a failed build the
        // code goes on, and copy_file throws if no archive of that name exists.
        EXPECT_EQ(built.exit_code, 0) << built.err;
        const std::string name = "payments-team-" + version + ".zip";
        // Overwriting is needed because one test builds 1.2.0 a second time; by default copy_file
        // throws when the target exists.
        fs::copy_file(home_.home() / "src" / name, project() / name, fs::copy_options::overwrite_existing);
        return project() / name;
    }
    // Puts the program and subcommand in front of the arguments and runs in the target project, so
    // a bare archive name resolves there: {"b.zip", "--json"} runs as `bundle add b.zip --json`.
    ProgramResult add(std::vector<std::string> args, const testing::Environment& extra = {}) const {
        args.insert(args.begin(), {plumewise_binary(), "bundle", "add"});
        testing::Environment environment = home_.environment();
        // Values from `extra` replace those of the scratch home under the same name.
        for (const auto& [name, value] : extra) environment[name] = value;
        return testing::run_program({.argv = args, .env = environment, .cwd = project()});
    }
    std::string read(const fs::path& relative) const { return testing::read_file(project() / relative); }
    /// Rewrites the archive (or writes a new one) with Python's ZIP writer, `changes` replacing or
    /// adding entries.
    void rewrite_zip(const fs::path& archive, const std::map<std::string, std::string>& changes) const {
        // The script loads the old entries into a dictionary and closes the archive before
        // reopening it for writing, which truncates it. Keying by name means a changed entry is
        // replaced instead of stored twice. If the file does not exist, the dictionary starts
        // empty and the new archive holds just `changes`. The entries go over as JSON in one
        // command-line argument, so they have to be UTF-8 text of modest size.
        const ProgramResult result = testing::run_program(
            {.argv = {"python3", "-c",
                      "import json,os,sys,zipfile\nfiles={}\nif os.path.exists(sys.argv[1]):\n"
                      " old=zipfile.ZipFile(sys.argv[1])\n files={n:old.read(n) for n in old.namelist()}\n old.close()\n"
                      "files.update({n:c.encode() for n,c in json.loads(sys.argv[2]).items()})\n"
                      "z=zipfile.ZipFile(sys.argv[1],'w')\n[z.writestr(n,c) for n,c in files.items()]\nz.close()",
                      archive.string(), nlohmann::json(changes).dump()}});
        // A fatal failure returns from this helper alone; the calling test carries on.
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }

    std::string zip_entry(const fs::path& archive, const std::string& name) const {
        // Writes the text without adding a newline, so a caller can append to the entry and pack
        // it again otherwise unchanged.
        const ProgramResult result = testing::run_program(
            {.argv = {"python3", "-c", "import sys,zipfile\nsys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())",
                      archive.string(), name}});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }
    /// Every file below the project and the cache, with its content; archives only by name, to keep
    /// failure reports readable.
    std::map<std::string, std::string> project_and_cache_files() const {
        // Keys are relative to the scratch home, such as "proj/skill-project.toml", so files of
        // the two roots stay apart. Because an archive maps to an empty string, a new or deleted
        // one changes the map, but altered bytes inside one do not.
        std::map<std::string, std::string> files;
        for (const fs::path& root : {project(), home_.cache_home()}) {
            // Iterating over a folder that does not exist would throw, and the cache need not be
            // there yet.
            if (!fs::exists(root)) continue;
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
                // Folders are skipped, so an empty folder left behind does not show up in a
                // comparison.
                if (!entry.is_regular_file()) continue;
                const std::string name = fs::relative(entry.path(), home_.home()).generic_string();
                files[name] = entry.path().extension() == ".zip" ? "" : testing::read_file(entry.path());
            }
        }
        return files;
    }

    testing::ScratchHome home_;
    // Path of the 1.2.0 archive inside the target project. A later build("1.2.0") overwrites the
    // file behind it.
    fs::path built_;
};

TEST_F(BundleAddTest, InstallsALocalArchiveAndRecordsItInManifestLockStoreAndHistory) {
    const ProgramResult result = add({"./payments-team-1.2.0.zip"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // A missing embedding provider is no failure: the install exits with 0 and the note goes to
    // standard output, leaving standard error empty.
    EXPECT_EQ(result.out, "Installed bundle " + kRelease +
                              "\n[OK] Updated skill-project.toml and skills.lock\n"
                              "   Indexing skipped: no embedding provider configured\n");
    EXPECT_EQ(result.err, "");

    EXPECT_EQ(read("skills/lint/SKILL.md"), "---\nname: lint\ndescription: Lints\n---\n# Lint\n");
    EXPECT_TRUE(fs::exists(project() / "skills/code-review/SKILL.md"));
    const std::string artifact = ".plumewise/bundles/payments-team-1.2.0.zip";
    // The manifest points to the copy kept under .plumewise, relative to the project, and not to
    // the path given on the command line.
    EXPECT_NE(read("skill-project.toml").find("[bundles.payments-team]\nversion = \"1.2.0\"\nartifact = \"" + artifact + "\""),
              std::string::npos)
        << read("skill-project.toml");
    EXPECT_NE(read("skills.lock").find("artifact = \"" + artifact + "\""), std::string::npos) << read("skills.lock");
    // The kept copy is the archive byte for byte, not a repacked one.
    EXPECT_EQ(read(artifact), testing::read_file(built_));
    // The match stops after the opening quote, so just the presence of the release key is checked,
    // not its value.
    EXPECT_NE(read(".plumewise/bundle-history.toml").find("\"" + kRelease + "\" = \""), std::string::npos)
        << read(".plumewise/bundle-history.toml");
}

TEST_F(BundleAddTest, PreviewsChangeNothingAndAnInstalledReleaseIsUnchangedButStillReindexed) {
    EXPECT_EQ(add({"payments-team-1.2.0.zip", "--dry-run"}).out, kNotInstalledYet);
    const nlohmann::json preview = nlohmann::json::parse(add({"payments-team-1.2.0.zip", "--dry-run", "--json"}).out);
    EXPECT_TRUE(preview["dry_run"].get<bool>());
    // A preview reports null here, while a real run has an object with an outcome even when
    // indexing was skipped.
    EXPECT_TRUE(preview["indexing"].is_null());
    EXPECT_EQ(preview["outcome"], "changed");
    // JSON arrays compare element by element, so the order of the changes is checked too.
    EXPECT_EQ(preview["targets"][0]["changes"], nlohmann::json({"add code-review", "add lint", "lock", "manifest"}));
    // Has to run before the first real add; it covers both previews above.
    EXPECT_FALSE(fs::exists(project() / "skills.lock"));
    EXPECT_FALSE(fs::exists(project() / "skills/lint"));

    // Fatal, since the checks below need the release to be installed.
    ASSERT_EQ(add({"payments-team-1.2.0.zip"}).exit_code, 0);
    EXPECT_EQ(add({"payments-team-1.2.0.zip", "--dry-run"}).out,
              "Bundle " + kRelease + " is already installed; no changes were applied\n");
    // Unlike the preview just before, a real repeat reaches the indexing step and prints its
    // result.
    EXPECT_EQ(add({"payments-team-1.2.0.zip"}).out,
              "Bundle " + kRelease + " is already installed\n   Indexing skipped: no embedding provider configured\n");
    const nlohmann::json again = nlohmann::json::parse(add({"payments-team-1.2.0.zip", "--json"}).out);
    EXPECT_EQ(again["outcome"], "unchanged");
    // Expects an empty array; a null or absent list would fail.
    EXPECT_EQ(again["targets"][0]["changes"], nlohmann::json::array());
    EXPECT_EQ(again["targets"][0]["current_revision"], "1.2.0");
    EXPECT_EQ(again["targets"][0]["retained"], nlohmann::json({"code-review", "lint"}));
    EXPECT_EQ(again["indexing"]["outcome"], "skipped");
    // Offline, a local archive still works; only the reindex stays off.
    EXPECT_EQ(add({"payments-team-1.2.0.zip", "--offline"}).out,
              "Bundle " + kRelease + " is already installed\n   Indexing skipped: disabled by --no-reindex\n");
}

TEST_F(BundleAddTest, RefusesWhatIsNoBundleOrWouldBreakARelease) {
    // No such file exists yet, so this creates an archive whose single entry is SKILL.md, with
    // neither manifest nor lock.
    rewrite_zip(project() / "plain.zip", {{"SKILL.md", "---\nname: plain\ndescription: p\n---\n"}});
    fs::copy_file(built_, project() / "tampered.zip");
    // The skills.lock packed in the archive keeps its old digests, so the changed lint no longer
    // matches them.
    rewrite_zip(project() / "tampered.zip", {{"skills/lint/SKILL.md", "---\nname: lint\ndescription: Tampered\n---\n"}});
    // The release digest covers only the members: each of these keeps them and adds something else.
    const std::map<std::string, std::map<std::string, std::string>> additions = {
        {"top-level.zip", {{"evil.txt", "x"}, {"skills/lint.txt", "x"}}},
        {"stray-skill.zip", {{"skills/gamma/SKILL.md", "---\nname: gamma\ndescription: Stray\n---\n"}}},
        {"extra-dependency.zip",
         {{"skill-project.toml", zip_entry(built_, "skill-project.toml") +
                                     "\n[dependencies.extra]\norigin = { type = \"git\", url = \"git://127.0.0.1:9/x.git\" }\n"}}},
    };
    for (const auto& [name, changes] : additions) {
        // Works on a copy because the untouched 1.2.0 archive is still added further down.
        fs::copy_file(built_, project() / name);
        rewrite_zip(project() / name, changes);
    }
    const std::string https = "Bundle URLs must use HTTPS. Download private artifacts with your authenticated tool, then "
                              "pass the local ZIP.";
    struct Case {
        std::vector<std::string> args;
        std::string error;
        int status;
    };
    const std::vector<Case> cases = {
        {{"http://127.0.0.1:1/b.zip"}, "Validation error: " + https, 1},
        {{"HTTPS://127.0.0.1:1/b.zip"}, "Validation error: " + https, 1},
        {{"https://127.0.0.1:1/b.zip", "--offline"}, "Validation error: --offline requires a local bundle artifact", 1},
        {{"plain.zip"},
         "Validation error: The artifact is not a plumewise bundle; add an individual skill with 'plumewise skill add "
         "<SOURCE>'",
         1},
        {{"tampered.zip"}, "Validation error: Bundle contents do not match the digests in skills.lock", 2},
        {{"top-level.zip"}, "Validation error: Bundle archive holds entries no member declares: evil.txt, skills/lint.txt", 2},
        {{"stray-skill.zip"},
         "Validation error: Bundle archive holds entries no member declares: skills/gamma/SKILL.md",
         2},
        {{"extra-dependency.zip"},
         "Validation error: Bundle skill-project.toml declares dependencies its skills.lock does not record: extra",
         2},
        {{"payments-team-1.2.0.zip", "--global"},
         "Validation error: Bundle operations require a project Manifest and do not support --global", 1},
    };
    // Taken after all the altered archives are in place, because their names are part of the map.
    const std::map<std::string, std::string> untouched = project_and_cache_files();
    for (const Case& c : cases) {
        const ProgramResult result = add(c.args);
        EXPECT_EQ(result.err, "Error: " + c.error + "\n") << c.args[0];
        EXPECT_EQ(result.exit_code, c.status) << c.args[0];
        // Compared after each case, so the first failure names the archive that left something
        // behind.
        EXPECT_EQ(project_and_cache_files(), untouched) << c.args[0];
    }
    EXPECT_FALSE(fs::exists(project() / "skills.lock"));

    // The refusals below depend on this release being installed.
    ASSERT_EQ(add({"payments-team-1.2.0.zip"}).exit_code, 0);
    // Lands next to the 1.2.0 archive under its own name, leaving that one as it was.
    build("1.3.0");
    const ProgramResult other_version = add({"payments-team-1.3.0.zip"});
    EXPECT_EQ(other_version.err,
              "Error: Invalid operation: Bundle 'payments-team' is already installed at 1.2.0; use 'plumewise bundle "
              "update payments-team --from <artifact>'\n");
    EXPECT_EQ(other_version.exit_code, 2);

    // The bundle leaves the lock; its release, rebuilt with other contents, is still refused.
    fs::remove(project() / "skills.lock");
    // The changed description gives lint different contents while id and version of the release
    // stay the same.
    write("src/skills/lint/SKILL.md", "---\nname: lint\ndescription: Lints better\n---\n");
    build("1.2.0");
    // Covers a preview and a real add; both have to refuse.
    for (const std::string& flag : {"--dry-run", "--json"}) {
        const ProgramResult immutable = add({"payments-team-1.2.0.zip", flag});
        // Searches both streams together, so the check does not depend on which one carries the
        // message in each output mode.
        EXPECT_NE((immutable.out + immutable.err).find("Bundle release '" + kRelease +
                                     "' is immutable: its contents differ from the previously known digest"),
                  std::string::npos)
            << immutable.out << immutable.err;
        EXPECT_EQ(immutable.exit_code, 2);
    }
}

class BundleAddHttpsTest : public BundleAddTest {
protected:
    BundleAddHttpsTest() {
        // The base constructor has already run, so the archive exists. The handlers capture the
        // bytes by value and do not read the file again.
        const std::string bundle = testing::read_file(built_);
        plain_.routes().Get("/payments.zip", [bundle](const httplib::Request&, httplib::Response& response) {
            response.set_content(bundle, "application/zip");
        });
        secure_.routes().Get("/payments.zip", [bundle](const httplib::Request&, httplib::Response& response) {
            response.set_content(bundle, "application/zip");
        });
        secure_.routes().Get("/moved.zip", [this](const httplib::Request&, httplib::Response& response) {
            // The address is asked for on each request, by which time plain_ has been started.
            response.set_redirect(plain_.url("/payments.zip"));
        });
        secure_.routes().Get("/huge.zip", [](const httplib::Request&, httplib::Response& response) {
            // Declares far more than any archive may be; the client must give up before reading it.
            response.set_content_provider(std::size_t{1} << 30, "application/zip",
                                          [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                              // The declared length is 1 GiB, sent in pieces of
                                              // 65,536 bytes. That divides evenly into 16,384
                                              // pieces, so the last one cannot overrun the length.
                                              // A failed write returns false, which stops the
                                              // transfer once the client has hung up.
                                              static const std::string chunk(64 * 1024, '\0');
                                              return sink.write(chunk.data(), chunk.size());
                                          });
        });
        // The routes are registered first, so no request can arrive before its handler exists.
        plain_.start();
        secure_.start();
        // The folder has to exist before a child gets it as TMPDIR, and fs::is_empty would throw
        // without it.
        fs::create_directories(temp_);
    }
    // The address goes in front of the options. SSL_CERT_FILE lets the child accept the test
    // certificate, and TMPDIR sends its temporary files to a folder the test can check for
    // leftovers.
    ProgramResult fetch(const std::string& path, std::vector<std::string> args = {}) const {
        args.insert(args.begin(), secure_.url(path));
        return add(args, {{"SSL_CERT_FILE", certificate_.cert_file().string()}, {"TMPDIR", temp_.string()}});
    }

    // Declared before secure_, which takes it in its initializer: members are initialized in order
    // of declaration.
    testing::TestCertificate certificate_;
    testing::TestHttpServer secure_{certificate_};
    testing::TestHttpServer plain_;
    fs::path temp_ = home_.home() / "tmp";
};

TEST_F(BundleAddHttpsTest, DownloadsOverHttpsAndRefusesErrorsRedirectsToHttpAndOversizedBodies) {
    EXPECT_EQ(fetch("/payments.zip", {"--dry-run"}).out, kNotInstalledYet);
    const ProgramResult installed = fetch("/payments.zip");
    EXPECT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_TRUE(installed.out.starts_with("Installed bundle " + kRelease + "\n")) << installed.out;
    // The stored name comes from the bundle's id and version; the address ended in payments.zip.
    EXPECT_EQ(read(".plumewise/bundles/payments-team-1.2.0.zip"), testing::read_file(built_));

    struct Case {
        std::string path;
        std::string prefix;
    };
    // The first two fail as downloads: one path has no route, the other leaves HTTPS. The third is
    // accepted as a response and fails while its body is read. Just the start of each message is
    // compared, leaving the cause open.
    const std::vector<Case> cases = {
        {"/missing.zip", "Error: Invalid skill source: Failed to download '" + secure_.url("/missing.zip") + "': "},
        {"/moved.zip", "Error: Invalid skill source: Failed to download '" + secure_.url("/moved.zip") + "': "},
        {"/huge.zip", "Error: Invalid skill source: Failed to read '" + secure_.url("/huge.zip") + "': "},
    };
    for (const Case& c : cases) {
        const ProgramResult refused = fetch(c.path);
        EXPECT_TRUE(refused.err.starts_with(c.prefix)) << refused.err;
        EXPECT_EQ(refused.exit_code, 1) << c.path;
        // Checked after each refusal, so an aborted download may not leave a partial file either.
        EXPECT_TRUE(fs::is_empty(temp_)) << c.path;
    }
}

}  // namespace
}  // namespace plumewise::e2e
