#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/release_archives.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kAsset = "plumewise-x86_64-unknown-linux-gnu.tar.gz";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(std::exchange(line, {}));
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A release host on loopback HTTPS serving the folders under `root()`, with a log of requests.
class ReleaseHost {
public:
    ReleaseHost() {
        server_.routes().Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            {
                const std::lock_guard lock(mutex_);
                log_.push_back("GET " + request.path);
            }
            const fs::path file = root_.path() / request.matches[1].str();
            if (!fs::is_regular_file(file)) {
                response.status = 404;
                return;
            }
            response.set_content(testing::read_file(file), "application/octet-stream");
        });
        server_.start();
    }

    const fs::path& root() const { return root_.path(); }
    std::string base_url() const { return server_.origin(); }
    fs::path cert_file() const { return certificate_.cert_file(); }
    std::vector<std::string> log() {
        const std::lock_guard lock(mutex_);
        return log_;
    }

private:
    testing::ScratchDir root_;
    testing::TestCertificate certificate_;
    testing::TestHttpServer server_{certificate_};
    std::mutex mutex_;
    std::vector<std::string> log_;
};

// The product installed with `self install` into a scratch bin dir, its update source pointed at
// the loopback host.
class SelfUpdateTest : public ::testing::Test {
protected:
    SelfUpdateTest() {
        const fs::path download = home_.home() / "download/plumewise";
        fs::create_directories(download.parent_path());
        fs::copy_file(plumewise_binary(), download);
        env_ = home_.environment();
        env_["PATH"] = "/usr/bin:/bin";
        env_["CI"] = "1";
        env_["PLUMEWISE_INSTALL_ALLOW_SUDO"] = "1";
        env_["PLUMEWISE_NO_UPDATE_CHECK"] = "1";
        env_["SSL_CERT_FILE"] = host_.cert_file().string();
        env_["PLUMEWISE_INSTALLER_BASE_URL"] = host_.base_url();
        env_.erase("XDG_BIN_HOME");
        const auto installed = run(download, {"cli", "self", "install"});
        if (installed.exit_code != 0) throw std::runtime_error("install failed: " + installed.err);
        version_ = lines_of(run(binary(), {"--version"}).out).at(0).substr(10);
        original_ = testing::read_file(binary());
        original_receipt_ = testing::read_file(receipt());
    }

    testing::ProgramResult run(const fs::path& program, std::vector<std::string> args) const {
        args.insert(args.begin(), program.string());
        return testing::run_program({.argv = std::move(args), .env = env_, .cwd = home_.home()});
    }
    testing::ProgramResult update(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"cli", "self", "update"});
        return run(binary(), std::move(args));
    }

    fs::path bin() const { return home_.home() / ".local/bin"; }
    fs::path binary() const { return bin() / "plumewise"; }
    fs::path prev() const { return bin() / "plumewise.prev"; }
    fs::path receipt() const { return home_.data_home() / "plumewise/install-receipt.json"; }
    nlohmann::json receipt_json() const { return nlohmann::json::parse(testing::read_file(receipt())); }

    // `folder` made a release: the archive of `binary_text` (a copy of the product when empty)
    // and its SHA256SUMS.
    fs::path make_release(const fs::path& folder, const std::string& binary_text = {}) const {
        const fs::path pack = folder / "pack";
        fs::create_directories(pack);
        if (binary_text.empty()) {
            fs::copy_file(plumewise_binary(), pack / "plumewise");
        } else {
            std::ofstream(pack / "plumewise") << binary_text;
            fs::permissions(pack / "plumewise", fs::perms(0755));
        }
        testing::tar_czf(folder / kAsset, pack, {"plumewise"});
        fs::remove_all(pack);
        testing::write_sha256sums(folder, {kAsset});
        return folder / kAsset;
    }
    // A release on the host under both "<version>" and "v<version>".
    void publish(const std::string& version, const std::string& binary_text = {}) const {
        make_release(host_.root() / ("v" + version), binary_text);
        fs::copy(host_.root() / ("v" + version), host_.root() / version);
    }
    void announce(const std::string& version) const {
        std::ofstream(host_.root() / "latest.json") << nlohmann::json{{"version", version}}.dump();
    }
    std::string stand_in(const std::string& version) const {
        return testing::version_script("plumewise " + version);
    }

    std::vector<std::string> bin_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(bin())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void set_channel(const std::string& channel) const {
        nlohmann::json edited = receipt_json();
        edited["channel"] = channel;
        std::ofstream(receipt()) << edited.dump(2);
    }
    // Back to the state after the install, for the next case of a table.
    void restore() {
        fs::remove(prev());
        std::ofstream(binary(), std::ios::binary) << original_;
        std::ofstream(receipt()) << original_receipt_;
    }
    void expect_untouched() const {
        EXPECT_TRUE(testing::read_file(binary()) == original_) << "the installed binary changed";
        EXPECT_EQ(testing::read_file(receipt()), original_receipt_);
    }

    testing::ScratchHome home_;
    ReleaseHost host_;
    testing::Environment env_;
    std::string version_;
    std::string original_;
    std::string original_receipt_;
};

TEST_F(SelfUpdateTest, RefusalsComeBeforeAnyFileOrRequest) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"Latest"}, "Error: SI010: \"Latest\" is not stable, latest or a version: "},
        {{"Latest", "--from", "x.tar.gz"}, "Error: SI010: \"Latest\" is not stable, latest or a version: "},
        {{"latest", "--from", "x.tar.gz"},
         "Error: SI010: --from installs the archive's own version; do not also name one\n"},
    };
    for (const Case& c : cases) {
        const auto result = update(c.args);
        EXPECT_EQ(result.exit_code, 1) << c.args.at(0);
        EXPECT_THAT(result.err, StartsWith(c.error));
    }
    env_["PLUMEWISE_INSTALLER_BASE_URL"] = "http://example.invalid";
    EXPECT_EQ(update({"--check"}).err,
              "Error: SI010: PLUMEWISE_INSTALLER_BASE_URL: self-install URL \"http://example.invalid\" must use "
              "https://\n");
    EXPECT_THAT(host_.log(), ::testing::IsEmpty());
    EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
    expect_untouched();

    fs::remove(receipt());
    EXPECT_EQ(update().err, "Error: SI004: no install receipt at " + receipt().string() +
                                "; plumewise was not installed with `plumewise cli self install`, so it cannot "
                                "update itself. Update it the way it was installed\n");
}

TEST_F(SelfUpdateTest, ALocalArchiveOfTheSameVersionIsUpToDateUnlessForced) {
    const fs::path archive = make_release(home_.home() / "release");
    const auto same = update({"--from", archive.string()});
    ASSERT_EQ(same.exit_code, 0) << same.err;
    EXPECT_EQ(same.out, "plumewise " + version_ + " is up to date (stable)\n");
    EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
    expect_untouched();

    const auto forced = update({"--from", archive.string(), "--force"});
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_THAT(lines_of(forced.out),
                ElementsAre("plumewise updated " + version_ + " -> " + version_ + " at " + binary().string(),
                            version_ + " kept at " + prev().string() + "; `plumewise cli self rollback` restores it"));
    EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));
    EXPECT_EQ(receipt_json()["previous_version"], version_);
    EXPECT_EQ(receipt_json()["channel"], "stable");
}

TEST_F(SelfUpdateTest, ALocalArchiveOfAnOlderVersionIsOfferedOrInstalled) {
    const fs::path archive = make_release(home_.home() / "release", stand_in("0.0.1"));
    const auto check = update({"--from", archive.string(), "--check"});
    ASSERT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(check.out, "plumewise 0.0.1 is available (stable); running " + version_ +
                             ". Run `plumewise cli self update` to install it\n");
    EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
    expect_untouched();

    const auto installed = update({"--from", archive.string()});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_EQ(lines_of(installed.out).at(0), "plumewise updated " + version_ + " -> 0.0.1 at " + binary().string());
    EXPECT_EQ(lines_of(run(binary(), {"--version"}).out).at(0), "plumewise 0.0.1");
    EXPECT_EQ(receipt_json()["version"], "0.0.1");
}

TEST_F(SelfUpdateTest, AnArchiveThatFailsACheckChangesNothing) {
    const fs::path folder = home_.home() / "release";
    const fs::path archive = make_release(folder);
    const std::string actual = lines_of(testing::read_file(folder / "SHA256SUMS")).at(0).substr(0, 64);
    struct Case {
        std::string sums;
        std::vector<testing::ArchiveEntry> entries;  ///< replaces the archive when given
        std::string error;
    };
    const std::vector<Case> cases = {
        {std::string(64, '0') + "  " + kAsset + "\n", {},
         "Error: SI009: checksum mismatch for " + std::string(kAsset) + ": expected " + std::string(64, '0') +
             ", got " + actual + "\n"},
        {actual + "  other.tar.gz\n", {}, "Error: SI009: " + std::string(kAsset) + " is not listed in SHA256SUMS\n"},
        {"", {{.name = "../evil", .content = "x"}, {.name = "plumewise", .content = "x"}}, "Error: SI009: "},
    };
    for (const Case& c : cases) {
        if (!c.entries.empty()) {
            testing::write_tar_gz(archive, c.entries);
            testing::write_sha256sums(folder, {kAsset});
        } else {
            std::ofstream(folder / "SHA256SUMS") << c.sums;
        }
        const auto result = update({"--from", archive.string(), "--force"});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_THAT(result.err, StartsWith(c.error));
        EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
        EXPECT_FALSE(fs::exists(home_.home() / "evil"));
        expect_untouched();
    }
    EXPECT_THAT(update({"--from", archive.string(), "--force"}).err, HasSubstr("../evil"));
}

TEST_F(SelfUpdateTest, TheHostsReleaseIsComparedBeforeAnythingIsDownloaded) {
    announce("99.0.0");
    const auto check = update({"--check"});
    ASSERT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(check.out, "plumewise 99.0.0 is available (stable); running " + version_ +
                             ". Run `plumewise cli self update` to install it\n");
    EXPECT_THAT(host_.log(), ElementsAre("GET /latest.json"));

    announce("0.0.1");
    EXPECT_EQ(update().err, "Error: SI010: 0.0.1 is older than the running " + version_ +
                                "; name the version to downgrade: `plumewise cli self update 0.0.1`\n");

    // Up to date takes no lock, so a held one does not stand in its way.
    announce("v" + version_);
    std::ofstream(bin() / ".plumewise.lock") << ::getpid() << "\n";
    const auto current = update();
    ASSERT_EQ(current.exit_code, 0) << current.err;
    EXPECT_EQ(current.out, "plumewise " + version_ + " is up to date (stable)\n");

    const auto locked = update({"--force"});
    EXPECT_EQ(locked.err, "Error: SI011: another update is running (lock " + (bin() / ".plumewise.lock").string() +
                              "); if none is, delete the lock file\n");
    fs::remove(bin() / ".plumewise.lock");
    EXPECT_THAT(host_.log(), ::testing::Each(StartsWith("GET /latest.json")));
    expect_untouched();

    publish(version_);
    const auto forced = update({"--force"});
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    const std::vector<std::string> log = host_.log();
    const std::vector<std::string> downloads(log.end() - 3, log.end());
    EXPECT_THAT(downloads, ElementsAre("GET /latest.json", "GET /v" + version_ + "/SHA256SUMS",
                                       "GET /v" + version_ + "/" + kAsset));
    EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));
}

TEST_F(SelfUpdateTest, TheReceiptFollowsTheChannelThatWasAskedFor) {
    publish("99.0.0", stand_in("99.0.0"));
    publish("0.0.1", stand_in("0.0.1"));
    announce("99.0.0");
    set_channel("weekly");
    const auto along_stable = update({"--json"});
    ASSERT_EQ(along_stable.exit_code, 0) << along_stable.err;
    EXPECT_EQ(along_stable.out, R"({"action":"updated","current":")" + version_ +
                                    R"(","target":"99.0.0","channel":"stable","binary_path":")" + binary().string() +
                                    R"(","previous":")" + prev().string() + "\",\"notes\":[]}\n");
    EXPECT_EQ(receipt_json()["channel"], "stable");
    EXPECT_EQ(receipt_json()["version"], "99.0.0");

    restore();
    set_channel("weekly");
    const auto exact = update({"0.0.1", "--json"});
    ASSERT_EQ(exact.exit_code, 0) << exact.err;
    EXPECT_THAT(exact.out, HasSubstr(R"("target":"0.0.1","channel":null,)"));
    EXPECT_EQ(receipt_json()["channel"], "weekly");
    EXPECT_EQ(lines_of(run(binary(), {"--version"}).out).at(0), "plumewise 0.0.1");

    restore();
    const auto latest = update({"latest"});
    ASSERT_EQ(latest.exit_code, 0) << latest.err;
    EXPECT_EQ(lines_of(latest.out).at(0), "plumewise updated " + version_ + " -> 99.0.0 at " + binary().string());
    EXPECT_EQ(receipt_json()["channel"], "latest");
    EXPECT_EQ(receipt_json()["previous_version"], version_);
}

TEST_F(SelfUpdateTest, AReleaseThatCannotBeInstalledLeavesTheInstallAsItWas) {
    publish("99.0.0", stand_in("9.9.9"));
    announce("99.0.0");
    EXPECT_EQ(update().err,
              "Error: SI009: the release is unusable: release v99.0.0 holds a binary that reports version 9.9.9\n");
    EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
    expect_untouched();

    publish("98.0.0", stand_in("98.0.0"));
    fs::create_directories(prev() / "inside");
    EXPECT_THAT(update({"98.0.0"}).err, StartsWith("Error: SI006: cannot keep the previous binary at " +
                                                   prev().string() + ": "));
    EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));
    expect_untouched();
}

}  // namespace
}  // namespace plumewise::e2e
