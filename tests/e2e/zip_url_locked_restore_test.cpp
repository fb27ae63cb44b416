// Two projects lock the same ZIP URLs in one content cache; upstream changes the archives and
// one project updates to them. The other still restores its locked bytes, offline and with --lock,
// from the artifact the cache still holds, and is refused clearly once no cached artifact does.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/python_zip.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// A skill without a version and one with, each served as one archive at its own path.
const std::vector<std::string> kZipSkills = {"theme-factory", "brand-kit"};

// theme-factory carries no version, so the release goes into its body ("Release 0.1.0"); otherwise
// both releases would have the same bytes and an update could not be told from the old content.
std::string skill_text(const std::string& id, const std::string& release) {
    if (id == "theme-factory") return described_skill_md(id, "Themes", "Release " + release + "\n");
    return skill_md(id, release);
}

class ZipUrlLockedRestoreTest : public ::testing::Test {
protected:
    ZipUrlLockedRestoreTest() {
        // Comes before the server starts, since the handlers look up archives_ with at(), which
        // throws for an id that isn't there.
        serve("0.1.0");
        for (const std::string& id : kZipSkills) {
            server_.routes().Get("/" + id + ".zip", [this, id](const httplib::Request& request, httplib::Response& response) {
                // Handlers run on the server's threads while a test may call serve(); the lock
                // keeps the ETag and the bytes of one answer from the same release.
                const std::lock_guard lock(mutex_);
                // The quoted release serves as the validator, so after serve("0.2.0") a request
                // that still carries "0.1.0" gets the new archive instead of a 304.
                const std::string etag = "\"" + release_ + "\"";
                response.set_header("ETag", etag);
                if (request.get_header_value("If-None-Match") == etag) {
                    response.status = 304;
                    return;
                }
                response.set_content(archives_.at(id), "application/zip");
            });
        }
        server_.start();
        for (const std::string project : {"a", "b"}) {
            std::string manifest = kProjectManifest + "\n[dependencies]\n";
            for (const std::string& id : kZipSkills) {
                // Both projects name the same URLs, which is what makes them share cached content.
                manifest += id + " = { origin = { type = \"zip-url\", url = \"" + url(id) + "\" } }\n";
            }
            write_text(root(project) / "skill-project.toml", manifest);
        }
    }

    // From now on the server hands out the archives of `release`.
    void serve(const std::string& release) {
        // Built aside and swapped in under the lock, so requests keep getting the old release
        // until the new archives are complete.
        std::map<std::string, std::string> archives;
        for (const std::string& id : kZipSkills) {
            const fs::path archive = home_.home() / (id + "-" + release + ".zip");
            testing::write_zip_of_files(archive, {{id + "/SKILL.md", skill_text(id, release)}});
            archives[id] = testing::read_file(archive);
        }
        const std::lock_guard lock(mutex_);
        archives_ = std::move(archives);
        release_ = release;
    }

    std::string url(const std::string& id) const { return server_.url("/" + id + ".zip"); }
    fs::path root(const std::string& project) const { return home_.home() / project; }
    // Both projects run with the same home, hence the same cache; only the working directory tells
    // them apart.
    ProgramResult run(const std::string& project, std::vector<std::string> args) const {
        return run_plumewise(home_, std::move(args), root(project));
    }
    std::string installed(const std::string& project, const std::string& id) const {
        return testing::read_file(root(project) / "skills" / id / "SKILL.md");
    }
    fs::path cache() const { return home_.cache_home() / "plumewise"; }
    // Every cached ZIP artifact holding a SKILL.md that is `text`.
    std::vector<fs::path> cached_artifacts_holding(const std::string& text) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(cache() / "zip")) {
            for (const auto& file : fs::recursive_directory_iterator(entry.path())) {
                if (file.path().filename() == "SKILL.md" && testing::read_file(file.path()) == text) found.push_back(entry.path());
            }
        }
        return found;
    }

    testing::ScratchHome home_;
    testing::TestHttpServer server_;
    // Guards archives_ and release_, which change together.
    std::mutex mutex_;
    std::map<std::string, std::string> archives_;
    std::string release_;
};

TEST_F(ZipUrlLockedRestoreTest, AnotherProjectsUpdateLeavesTheLockedBytesRestorableUntilTheCacheLosesThem) {
    // Both projects lock 0.1.0 before the upstream change.
    for (const std::string project : {"a", "b"}) {
        const ProgramResult first = run(project, {"project", "install", "--no-reindex"});
        ASSERT_EQ(first.exit_code, 0) << first.err;
    }
    serve("0.2.0");
    const ProgramResult update = run("a", {"skill", "update", "--no-reindex"});
    ASSERT_EQ(update.exit_code, 0) << update.err;
    // Makes sure the update really took the new content; otherwise restoring 0.1.0 in the other
    // project would prove nothing.
    for (const std::string& id : kZipSkills) ASSERT_EQ(installed("a", id), skill_text(id, "0.2.0"));
    // Taken after the update: the restores below must leave this file byte for byte as it is.
    const std::string validators = testing::read_file(cache() / "index" / "zip-validators.json");

    for (const std::vector<std::string>& restore :
         {std::vector<std::string>{"project", "install", "--offline", "--no-reindex"},
          {"project", "install", "--lock", "--no-reindex"}}) {
        // Without this, the files of the first install would satisfy the check even if the restore
        // wrote nothing.
        fs::remove_all(root("b") / "skills");
        const ProgramResult restored = run("b", restore);
        // Element 2 is the flag under test, `--offline` or `--lock`, which names the failing
        // round.
        ASSERT_EQ(restored.exit_code, 0) << restore.at(2) << "\n" << restored.err;
        for (const std::string& id : kZipSkills) EXPECT_EQ(installed("b", id), skill_text(id, "0.1.0")) << restore.at(2);
        EXPECT_EQ(testing::read_file(cache() / "index" / "zip-validators.json"), validators) << restore.at(2);
    }

    // Without the locked bytes in the cache there is nothing to restore them from.
    for (const std::string& id : kZipSkills) {
        const std::vector<fs::path> artifacts = cached_artifacts_holding(skill_text(id, "0.1.0"));
        // Exactly one: with none, front() below would be undefined, and a second copy would still
        // let the restore succeed.
        ASSERT_EQ(artifacts.size(), 1U) << id;
        fs::remove_all(artifacts.front());
    }
    fs::remove_all(root("b") / "skills");
    // Only the entries holding the 0.1.0 text were removed, so 0.2.0 content in other entries
    // remains. That fits the expected message, which speaks of a checksum that doesn't match
    // rather than of a missing download.
    const ProgramResult refused = run("b", {"project", "install", "--offline", "--no-reindex"});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.err.find("locked checksum for 'brand-kit' does not match the content now at '" + url("brand-kit") +
                               "'; run `plumewise skill update brand-kit` to take the new content"),
              std::string::npos)
        << refused.err;
}

}  // namespace
}  // namespace plumewise::e2e
