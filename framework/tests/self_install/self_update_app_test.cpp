/*
 * Runs the built test application as a separate process that installs itself into a scratch home
 * and updates from a local HTTPS server with GitHub's routes. Publishing is just writing files:
 * publish() fills a folder under the host's root, and the next request finds it there. A test
 * steers the application through env_ and its arguments, so env_ must be changed before update()
 * is called. Results are read from the exit code, the error output and the files left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/release_archives.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kMusl = "x86_64-unknown-linux-musl";

// GitHub's release routes for "acme/selfapp" on loopback HTTPS; each release a folder under
// `root()` named by its tag, its files the assets. A route can be made to answer a status.
class GithubHost {
public:
    GithubHost() {
        // One route catches every GET. A status set for the path wins over a file that exists, and
        // request.path leaves out the query, so "?per_page=100" plays no part in the lookup. The
        // server answers on its own threads while the test sets statuses, hence the lock.
        server_.routes().Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(mutex_);
            if (const auto status = statuses_.find(request.path); status != statuses_.end()) {
                response.status = status->second;
                return;
            }
            answer(request.path, response);
        });
        server_.start();
    }

    const fs::path& root() const { return root_.path(); }
    std::string api() const { return server_.origin(); }
    fs::path cert_file() const { return certificate_.cert_file(); }
    // Holds for the rest of the test: a later call can replace the status of a path but not take
    // it away.
    void answer_status(const std::string& path, int status) {
        const std::lock_guard lock(mutex_);
        statuses_[path] = status;
    }

private:
    static constexpr std::string_view kTags = "/repos/acme/selfapp/releases/tags/";

    nlohmann::json release_json(const fs::path& folder) const {
        nlohmann::json assets = nlohmann::json::array();
        for (const auto& file : fs::directory_iterator(folder)) {
            const std::string path = "/" + folder.filename().string() + "/" + file.path().filename().string();
            // The two addresses differ only in their first segment, /api or /download. answer()
            // drops that segment, so both lead to the same file.
            assets.push_back({{"name", file.path().filename().string()},
                              {"url", server_.url("/api" + path)},
                              {"browser_download_url", server_.url("/download" + path)}});
        }
        return {{"tag_name", folder.filename().string()}, {"assets", assets}};
    }

    // Tries the list, then a release by tag, then an asset. For /download/v2.0.0/SHA256SUMS the
    // search from index 1 finds the slash at 9, and the rest, v2.0.0/SHA256SUMS, is looked up
    // under root(). An unknown tag or file ends as 404.
    void answer(const std::string& path, httplib::Response& response) const {
        if (path == "/repos/acme/selfapp/releases") {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& folder : fs::directory_iterator(root())) list.push_back(release_json(folder.path()));
            response.set_content(list.dump(), "application/json");
        } else if (path.starts_with(kTags) && fs::is_directory(root() / path.substr(kTags.size()))) {
            response.set_content(release_json(root() / path.substr(kTags.size())).dump(), "application/json");
        } else if (const std::size_t slash = path.find('/', 1); slash != std::string::npos &&
                                                                fs::is_regular_file(root() / path.substr(slash + 1))) {
            response.set_content(testing::read_file(root() / path.substr(slash + 1)), "application/octet-stream");
        } else {
            response.status = 404;
        }
    }

    testing::ScratchDir root_;
    testing::TestCertificate certificate_;
    // Constructed from certificate_, so it must be declared after it; mutable lets const methods
    // such as api() and release_json() use it.
    mutable testing::TestHttpServer server_{certificate_};
    std::mutex mutex_;
    std::map<std::string, int> statuses_;
};

// The test application installed with `self install` into a scratch home, updating from the host.
class SelfUpdateAppTest : public ::testing::Test {
protected:
    SelfUpdateAppTest() {
        const fs::path download = home_.home() / "download/selfapp";
        fs::create_directories(download.parent_path());
        fs::copy_file(testing::built_program("framework_self_update_app"), download);
        env_ = home_.environment();
        env_["PATH"] = "/usr/bin:/bin";
        env_["SELFAPP_INSTALL_ALLOW_SUDO"] = "1";
        // The server presents the test's own certificate, so the application must be told to
        // accept it or each HTTPS request would fail.
        env_["SSL_CERT_FILE"] = host_.cert_file().string();
        env_["SELFAPP_TEST_API"] = host_.api();
        // If set, XDG_BIN_HOME could lead the install away from the path in binary(), and a
        // GITHUB_TOKEN would take away the hint that one test expects.
        env_.erase("XDG_BIN_HOME");
        env_.erase("GITHUB_TOKEN");
        const auto installed = run(download, {"cli", "self", "install", "--no-modify-path"});
        // GoogleTest's fatal assertions cannot be used in a constructor, and without an install no
        // test here can go on, so this throws.
        if (installed.exit_code != 0) throw std::runtime_error("install failed: " + installed.err);
        // Taken right after the install; restore() writes these contents back and untouched()
        // compares with them.
        original_ = testing::read_file(binary());
        original_receipt_ = testing::read_file(receipt());
    }

    testing::ProgramResult run(const fs::path& program, std::vector<std::string> args) const {
        args.insert(args.begin(), program.string());
        return testing::run_program({.argv = std::move(args), .env = env_, .cwd = home_.home()});
    }
    // "updated" or the error line.
    std::string update(std::vector<std::string> args = {}) const {
        // Inserted at the front so that a version follows the subcommand: {"3.0.0"} becomes cli
        // self update 3.0.0.
        args.insert(args.begin(), {"cli", "self", "update"});
        const auto result = run(binary(), std::move(args));
        return result.exit_code == 0 ? "updated" : result.err;
    }

    fs::path binary() const { return home_.home() / ".local/bin/selfapp"; }
    fs::path receipt() const { return home_.data_home() / "selfapp/install-receipt.json"; }

    // Release v2.0.0 of a stand-in binary, its archive named for `target`.
    fs::path publish(const std::string& target = std::string(target_triple())) const {
        const fs::path release = host_.root() / "v2.0.0";
        const fs::path pack = home_.home() / "pack";
        fs::create_directories(pack);
        std::ofstream(pack / "selfapp") << testing::version_script("selfapp 2.0.0");
        fs::permissions(pack / "selfapp", fs::perms(0755));
        // For kMusl this gives selfapp-x86_64-unknown-linux-musl.tar.gz.
        const std::string asset = "selfapp-" + target + ".tar.gz";
        fs::create_directories(release);
        testing::tar_czf(release / asset, pack, {"selfapp"});
        // The sums cover the archive, so it must exist first. A signature covers this sums file in
        // turn, so a test signs only after publish() has returned.
        testing::write_sha256sums(release, {asset});
        return release;
    }
    void restore() const {
        fs::remove(binary().string() + ".prev");
        // Writing into the existing file keeps its mode, so the restored binary can still be run.
        std::ofstream(binary(), std::ios::binary) << original_;
        std::ofstream(receipt()) << original_receipt_;
    }
    bool untouched() const {
        return testing::read_file(binary()) == original_ && testing::read_file(receipt()) == original_receipt_;
    }

    testing::ScratchHome home_;
    GithubHost host_;
    testing::Environment env_;
    std::string original_;
    std::string original_receipt_;
};

TEST_F(SelfUpdateAppTest, ARunningVersionThatIsNotSemverIsRefused) {
    // Nothing is published, yet the error is about the version and not about a missing release, so
    // the version is checked first.
    env_["SELFAPP_TEST_VERSION"] = "dev";
    EXPECT_THAT(update(), ::testing::StartsWith("Error: SI010: the running version \"dev\" is not semver: "));
}

TEST_F(SelfUpdateAppTest, AGlibcBuildTakesTheMuslAssetWhenItIsTheOnlyOne) {
    if (!std::string(target_triple()).ends_with("-unknown-linux-gnu")) GTEST_SKIP() << "a glibc build only";
    // No asset exists for the build's own gnu target, so the update falls back to musl, and the
    // receipt records the target of the asset taken.
    publish(kMusl);
    EXPECT_EQ(update(), "updated");
    EXPECT_EQ(nlohmann::json::parse(testing::read_file(receipt()))["target"], kMusl);
    EXPECT_EQ(testing::read_file(binary()), testing::version_script("selfapp 2.0.0"));
}

TEST_F(SelfUpdateAppTest, WithAKeyOnlyAReleaseSignedByItIsInstalled) {
    const fs::path release = publish();
    const testing::MinisignKey key(home_.home(), "release");
    const testing::MinisignKey other(home_.home(), "other");
    // Only the public half of key reaches the application, so a signature by other is well formed
    // but made with the wrong key.
    std::ofstream(home_.home() / "key.pub") << key.public_key_file();
    env_["SELFAPP_TEST_KEY_FILE"] = (home_.home() / "key.pub").string();
    const fs::path signature = release / "SHA256SUMS.minisig";
    struct Case {
        const testing::MinisignKey* signer;  ///< none: no signature asset
        int status;                          ///< of the signature route, 0 for its file
        std::string outcome;
    };
    // The case with status 500 has to stay last: the status cannot be withdrawn, so the signature
    // route would fail for a case placed after it.
    const std::vector<Case> cases = {
        {&key, 0, "updated"},
        {&other, 0, "Error: SI009: "},
        {nullptr, 0,
         "Error: SI009: release v2.0.0 has no SHA256SUMS.minisig, and this application only accepts signed "
         "releases\n"},
        {&key, 500, "Error: SI008: GET "},
    };
    for (const Case& c : cases) {
        // A signature left by the case before would otherwise be served in the case that has no
        // signer.
        fs::remove(signature);
        if (c.signer) c.signer->sign(release / "SHA256SUMS");
        if (c.status) host_.answer_status("/download/v2.0.0/SHA256SUMS.minisig", c.status);
        const std::string outcome = update();
        EXPECT_THAT(outcome, ::testing::StartsWith(c.outcome));
        // SI009 also covers a missing signature, so the text is needed to show that the key was
        // the reason.
        if (c.signer == &other) EXPECT_THAT(outcome, HasSubstr("created with a different key than the one provided"));
        if (c.outcome != "updated") EXPECT_TRUE(untouched()) << c.outcome;
        // After a successful case the installed file is the published script and no longer the
        // application, so the next case could not update without this.
        restore();
    }
}

TEST_F(SelfUpdateAppTest, WithoutATokenHiddenReleasesCarryTheTokenHint) {
    publish();
    const std::string hint = "; no token was sent, and GitHub hides a private repository's releases without one: "
                             "set SELFAPP_GITHUB_TOKEN or GITHUB_TOKEN to a token that can read them\n";
    // With the prefix "v" the version asks for tag v3.0.0, and only v2.0.0 is published.
    EXPECT_EQ(update({"3.0.0"}), "Error: SI008: no release matches 3.0.0 (tag prefix \"v\")" + hint);
    host_.answer_status("/repos/acme/selfapp/releases", 404);
    const std::string list = host_.api() + "/repos/acme/selfapp/releases?per_page=100";
    EXPECT_EQ(update(), "Error: SI008: GET " + list + ": HTTP 404" + hint);
    // GitHub answers 404 for a private repository it hides, so only that status calls for the
    // hint; 402 is reported bare.
    host_.answer_status("/repos/acme/selfapp/releases", 402);
    EXPECT_EQ(update(), "Error: SI008: GET " + list + ": HTTP 402\n");

    env_["GITHUB_TOKEN"] = "a-token";
    // The list route still answers 402 here, yet 3.0.0 gets the "no release matches" error: a
    // version given by name does not depend on the list. The call without a version does read the
    // list and fails on it, also without the hint.
    EXPECT_EQ(update({"3.0.0"}), "Error: SI008: no release matches 3.0.0 (tag prefix \"v\")\n");
    EXPECT_THAT(update(), Not(HasSubstr("no token was sent")));
    EXPECT_TRUE(untouched());
}

// A purge would delete the configuration folder itself for such a name.
TEST(SelfUninstallApp, APurgeForAnAppNamedDotIsRefusedBeforeAnythingIsPrinted) {
    const testing::ScratchHome home;
    testing::Environment env = home.environment();
    env["SELFAPP_TEST_NAME"] = ".";
    env["SELFAPP_TEST_API"] = "http://127.0.0.1:9";
    // Nothing is installed in this home, yet the expected error is SI005 and not the one for a
    // missing receipt, so the folder check comes first.
    const auto result = testing::run_program(
        {.argv = {testing::built_program("framework_self_update_app").string(), "cli", "self", "uninstall", "--purge"},
         .env = env});
    EXPECT_EQ(result.exit_code, 1);
    // A "purging" line here would announce a deletion that is then refused.
    EXPECT_EQ(result.out, "");
    // Joining with "." does not normalize the path, so the message ends in "/." just as the
    // application forms it.
    EXPECT_EQ(result.err, "Error: SI005: refusing to purge " + (home.config_home() / ".").string() +
                              ": the application name is not a plain name\n");
}

}  // namespace
}  // namespace plumewise::framework::self_install
