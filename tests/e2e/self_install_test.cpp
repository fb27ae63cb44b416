/*
 * Runs the built program's `cli self install` as a separate process and checks the exit code, the
 * messages and what is left on disk: the binary, the receipt and, on a terminal, the shell
 * profile. The base fixture copies the program into a scratch home, and its helpers run that copy
 * with an environment the test may change first. GoogleTest makes a new fixture for each test, so
 * one test's install is not seen by the next. A second fixture adds a packed release that reports
 * 9.9.9, so a test can tell the packed version from that of the program doing the installing.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "plumewise/testing/pty_run.hpp"
#include "plumewise/testing/release_archives.hpp"
#include "plumewise_run.hpp"
#include "installed_product.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;


// A copy of the built program in a scratch home, run from there as a user would after a download.
class SelfInstallTest : public ::testing::Test {
protected:
    // The environment is pinned so that the outcome does not depend on the machine: `CI` keeps an
    // install from editing PATH, the sudo variable lets the tests run as root, and without
    // `XDG_BIN_HOME` the binary lands where `bin()` looks. A test that needs one of these
    // conditions gone erases the variable itself before it installs.
    SelfInstallTest() {
        fs::create_directories(home_.home() / "download");
        fs::copy_file(plumewise_binary(), source_);
        env_ = home_.environment();
        env_["PATH"] = "/usr/bin:/bin";
        env_["CI"] = "1";
        env_["PLUMEWISE_INSTALL_ALLOW_SUDO"] = "1";
        env_.erase("XDG_BIN_HOME");
    }

    testing::ProgramResult run(const fs::path& binary, std::vector<std::string> args) const {
        args.insert(args.begin(), binary.string());
        return testing::run_program({.argv = std::move(args), .env = env_, .cwd = home_.home()});
    }
    // Puts the subcommand in front of `args` and runs the downloaded copy, so `source_` must still
    // exist; after a bootstrap install it does not.
    testing::ProgramResult install(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"cli", "self", "install"});
        return run(source_, std::move(args));
    }

    fs::path bin() const { return home_.home() / ".local/bin"; }
    fs::path receipt() const { return home_.data_home() / "plumewise/install-receipt.json"; }
    // Cuts the ten characters of "plumewise " off the first line, so "plumewise 9.9.9" would give
    // "9.9.9". With no output `at(0)` throws, which fails the test.
    std::string version() const { return lines_of(run(source_, {"--version"}).out).at(0).substr(10); }

    // Declared before `source_`, whose initializer calls `home_.home()`; members are initialized
    // in this order.
    testing::ScratchHome home_;
    fs::path source_ = home_.home() / "download/plumewise";
    testing::Environment env_;
};

// The fixture sets the variable for the other tests, so it is erased here. The missing bin folder
// shows that the refusal comes before the folder is made.
TEST_F(SelfInstallTest, RootIsRefusedWithoutTheVariable) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root is refused";
    env_.erase("PLUMEWISE_INSTALL_ALLOW_SUDO");
    const auto result = install();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "Error: SI001: refusing to install as root: the binary and PATH changes would land in root's home. Run "
              "as your own user, or set PLUMEWISE_INSTALL_ALLOW_SUDO=1 if root's home is really the target\n");
    EXPECT_FALSE(fs::exists(bin()));
}

// Each option that clashes with `--system` is tried on its own and has to give the same message.
// `chosen` must not exist afterwards, as the conflict is found before a folder is made.
TEST_F(SelfInstallTest, SystemRefusesAChosenBinDirBeforeTouchingAnything) {
    const fs::path chosen = home_.home() / "x";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--system", "--bin-dir", chosen.string()},
                                                 std::vector<std::string>{"--system", "--unmanaged"}}) {
        const auto result = install(args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err,
                  "Error: SI010: --system chooses the bin dir and records a receipt; drop --bin-dir and --unmanaged\n");
    }
    // The root `install` is the same command.
    const auto root = run(source_, {"install", "--system", "--bin-dir", chosen.string()});
    EXPECT_EQ(root.exit_code, 1);
    EXPECT_THAT(root.err, HasSubstr("SI010: --system chooses the bin dir"));
    EXPECT_FALSE(fs::exists(chosen));
}

TEST_F(SelfInstallTest, AFirstInstallPlacesTheBinaryAndRecordsIt) {
    const std::string v = version();
    const auto result = install();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const fs::path target = bin() / "plumewise";
    EXPECT_EQ(lines_of(result.out),
              (std::vector<std::string>{"plumewise " + v + " installed to " + target.string(),
                                        "PATH: not modified (CI is set)",
                                        "  to use it in this shell now: export PATH=\"$HOME/.local/bin:$PATH\"",
                                        "receipt: " + receipt().string(),
                                        "the copy you ran is no longer needed: " + source_.string(),
                                        "hint: `plumewise cli completion <shell>` prints shell completions"}));
    // Size and the execute bit stand in for a full comparison of the two binaries.
    EXPECT_EQ(fs::file_size(target), fs::file_size(source_));
    EXPECT_EQ(::access(target.c_str(), X_OK), 0);
    const std::string text = testing::read_file(receipt());
    // Pins that the receipt ends at its closing brace, with no newline after it.
    EXPECT_TRUE(text.ends_with("}"));
    // `ordered_json` keeps the keys in the order of the file, which the check that "kind" comes
    // first in `source` needs; plain `json` would sort them.
    const auto json = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(json.size(), 12u);
    EXPECT_EQ(json["method"], "self-install");
    EXPECT_EQ(json["channel"], "stable");
    EXPECT_EQ(json["version"], v);
    EXPECT_EQ(json["source"].begin().key(), "kind");
    EXPECT_EQ(json["source"]["kind"], "http");
    EXPECT_TRUE(std::regex_match(json["installed_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

    // The installed binary installs onto itself; an unmanaged copy elsewhere leaves the receipt be.
    const auto again = run(target, {"cli", "self", "install"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(lines_of(again.out).at(0), "plumewise " + v + " already installed at " + target.string());
    EXPECT_THAT(again.out, Not(HasSubstr("no longer needed")));
    // Read after the second install rather than the first, so the comparison below sees only what
    // the unmanaged install did to the receipt.
    const std::string recorded = testing::read_file(receipt());
    const fs::path other = home_.home() / "other";
    const auto unmanaged = install({"--unmanaged", "--bin-dir", other.string()});
    ASSERT_EQ(unmanaged.exit_code, 0) << unmanaged.err;
    EXPECT_THAT(lines_of(unmanaged.out),
                ::testing::IsSupersetOf({std::string("PATH: not modified (--unmanaged)"),
                                         std::string("receipt: none (--unmanaged)")}));
    EXPECT_TRUE(fs::exists(other / "plumewise"));
    EXPECT_EQ(testing::read_file(receipt()), recorded);
}

// The planted file has no receipt beside it, so the program cannot claim it as its own. Its text
// is read back after the refusal to show it was not overwritten before the error, and only then is
// `--force` tried on the same file.
TEST_F(SelfInstallTest, ABinaryNoReceiptRecordsIsReplacedOnlyWithForce) {
    fs::create_directories(bin());
    const fs::path target = bin() / "plumewise";
    std::ofstream(target) << "someone else's";
    const auto refused = install();
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Error: SI002: " + target.string() +
                               " already exists and was not installed by `plumewise cli self install`; pass --force "
                               "to replace it\n");
    EXPECT_EQ(testing::read_file(target), "someone else's");
    const auto forced = install({"--force"});
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_THAT(lines_of(forced.out).at(0), ::testing::EndsWith(" replaced " + target.string()));
}

// The receipt is read before the binary is placed: after the refusal the target does not exist.
// With `--force` the unreadable receipt is replaced by a new one that parses.
TEST_F(SelfInstallTest, ABadReceiptStopsTheInstallUnlessForced) {
    fs::create_directories(receipt().parent_path());
    std::ofstream(receipt()) << "not json";
    const auto refused = install();
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.err, ::testing::StartsWith("Error: SI003: install receipt " + receipt().string() +
                                                   " is not valid: "));
    EXPECT_FALSE(fs::exists(bin() / "plumewise"));
    const auto forced = install({"--force"});
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    const auto json = nlohmann::json::parse(testing::read_file(receipt()));
    EXPECT_EQ(json["channel"], "stable");
    // Empty because `CI` is set here, so the install edited no file for PATH.
    EXPECT_EQ(json["modified_path"], nlohmann::json::array());
}

// Two things decide whether the profile is edited, `CI` and whether stdout is a terminal. This
// test drops `CI` and uses a pseudo-terminal for the first two installs, then plain redirected
// output for the last.
TEST_F(SelfInstallTest, OnATerminalTheProfileSourcesTheEnvFileOnce) {
    env_.erase("CI");
    // Captures the fixture by reference, so both calls use `env_` as it stands without `CI`.
    const auto in_terminal = [&] {
        return testing::run_in_pty({.argv = {source_.string(), "cli", "self", "install"}, .env = env_,
                                    .cwd = home_.home()});
    };
    const testing::PtyResult first = in_terminal();
    ASSERT_EQ(first.exit_code, 0) << first.screen;
    const std::vector<std::string> lines = lines_of(first.screen);
    const std::string line = ". \"" + (bin() / "env").string() + "\"";
    EXPECT_THAT(lines, ::testing::IsSupersetOf({"PATH: added " + bin().string() + " via:",
                                                "  created " + (bin() / "env").string(),
                                                "  " + (home_.home() / ".profile").string() + ": " + line}));
    // The environment's PATH is only `/usr/bin:/bin`, so a fresh shell can find the program in the
    // scratch bin folder only if the profile line really sources the env file.
    const auto found = testing::run_program(
        {.argv = {"sh", "-c", ". \"$HOME/.profile\"; command -v plumewise"}, .env = env_, .cwd = home_.home()});
    EXPECT_EQ(found.out, (bin() / "plumewise").string() + "\n");

    const testing::PtyResult second = in_terminal();
    ASSERT_EQ(second.exit_code, 0) << second.screen;
    EXPECT_THAT(lines_of(second.screen), ::testing::Contains("PATH: " + bin().string() + " is already set up"));
    // The whole file is compared, not searched, so a line added again by the second install would
    // fail here.
    EXPECT_EQ(testing::read_file(home_.home() / ".profile"), line + "\n");
    const auto json = nlohmann::json::parse(testing::read_file(receipt()));
    // The second install changed nothing, yet the receipt still has to list the two files the
    // first one reported, the env file and the profile.
    EXPECT_EQ(json["modified_path"].size(), 2u) << json.dump();

    // Redirected without CI, nothing is edited.
    const auto redirected = install({"--bin-dir", (home_.home() / "elsewhere").string()});
    EXPECT_THAT(lines_of(redirected.out), ::testing::Contains("PATH: not modified (stdout is not a terminal)"));
}

// Releases made beside the download: a stand-in binary that reports another version.
class SelfInstallFromTest : public SelfInstallTest {
protected:
    // The steps depend on each other: the script must be executable before it is packed, the
    // release folder must exist before the archive is written into it, and the checksums come last
    // because they are taken from the finished archive.
    SelfInstallFromTest() {
        const fs::path binary = home_.home() / "pack/plumewise";
        fs::create_directories(binary.parent_path());
        std::ofstream(binary) << testing::version_script("plumewise 9.9.9");
        fs::permissions(binary, fs::perms(0755));
        fs::create_directories(release_);
        testing::tar_czf(archive_, binary.parent_path(), {"plumewise"});
        testing::write_sha256sums(release_, {kAsset});
    }

    // Throws if the bin folder does not exist, so an empty result means the folder is there with
    // nothing in it. The names come in directory order, unsorted, which is enough while a test
    // expects one name at most.
    std::vector<std::string> bin_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(bin())) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path release_ = home_.home() / "release";
    fs::path archive_ = release_ / kAsset;
};

TEST_F(SelfInstallFromTest, InstallsTheVersionOfAVerifiedArchive) {
    // A relative path, which resolves because `run` starts the program in the scratch home.
    const auto result = install({"--from", "release/" + std::string(kAsset)});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(lines_of(result.out).at(0), "plumewise 9.9.9 installed to " + (bin() / "plumewise").string());
    // The only name in the folder, so no temporary or lock file outlives the install.
    EXPECT_THAT(bin_names(), ::testing::ElementsAre("plumewise"));
    EXPECT_EQ(nlohmann::json::parse(testing::read_file(receipt()))["version"], "9.9.9");
    EXPECT_TRUE(fs::exists(source_));
}

TEST_F(SelfInstallFromTest, ATamperedOrLockedReleaseLeavesNothingBehind) {
    // One byte added after the checksums were written is enough to make the archive's digest
    // differ from the recorded one.
    std::ofstream(archive_, std::ios::app) << "x";
    const auto tampered = install({"--from", archive_.string()});
    EXPECT_EQ(tampered.exit_code, 1);
    EXPECT_THAT(tampered.err, ::testing::StartsWith("Error: SI009: checksum mismatch for " + std::string(kAsset)));
    EXPECT_THAT(bin_names(), ::testing::IsEmpty());

    // The lock names this test's own process, which is alive for the whole run, so the install has
    // to treat it as held. The write relies on the bin folder that the refused install above left
    // in place.
    std::ofstream(bin() / ".plumewise.lock") << ::getpid() << "\n";
    // The archive is still the altered one, so getting SI011 instead of SI009 shows that the lock
    // is tried before the checksum. The lock file must survive, since it belongs to another
    // process.
    const auto locked = install({"--from", archive_.string()});
    EXPECT_EQ(locked.exit_code, 1);
    EXPECT_THAT(locked.err, ::testing::StartsWith("Error: SI011: "));
    EXPECT_THAT(bin_names(), ::testing::ElementsAre(".plumewise.lock"));
}

// Unlike a plain install, this one takes the downloaded file away, so there is no leftover copy to
// mention, and the receipt records the method as "script" instead of "self-install".
TEST_F(SelfInstallFromTest, TheBootstrapMovesTheDownloadAndSaysSo) {
    const auto result = install({"--from-bootstrap"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(fs::exists(source_));
    EXPECT_THAT(result.out, Not(HasSubstr("no longer needed")));
    EXPECT_EQ(nlohmann::json::parse(testing::read_file(receipt()))["method"], "script");
}

}  // namespace
}  // namespace plumewise::e2e
