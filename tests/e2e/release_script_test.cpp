#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "installed_product.hpp"
#include "plumewise/version.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

const std::string kTag = "v" + std::string(kVersion);
const std::string kRelease = "v/" + kTag + "/";

// scripts/release run on this build's program: it takes the built executable, so the tests build
// no Release tree, and packs the sanitizer build of a quarter gigabyte at gzip's fastest level.
testing::ProgramResult run_release_script(std::vector<std::string> args) {
    args.insert(args.begin(), PLUMEWISE_RELEASE_SCRIPT);
    return testing::run_program({.argv = std::move(args), .time_limit = std::chrono::minutes(4)});
}

std::vector<std::string> files_under(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// An older build of the program installed, whose updates come from the script's folder on the host,
// asked for at <host>/v as the program's own download host is.
class ReleaseFolderTest : public InstalledProductTest {
protected:
    explicit ReleaseFolderTest(const char* program) : InstalledProductTest(testing::built_program(program)) {
        env_["PLUMEWISE_INSTALLER_BASE_URL"] = host_.base_url() + "/v";
    }
    void release(std::vector<std::string> options = {}) const {
        options.insert(options.end(), {"--gzip-level", "1", "--binary", plumewise_binary(), host_.root().string()});
        const auto made = run_release_script(std::move(options));
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    fs::path archive() const { return host_.root() / (kRelease + kAsset); }
    testing::ProgramResult rollback() const { return run(binary(), {"cli", "self", "rollback"}); }
};

class UnkeyedReleaseFolderTest : public ReleaseFolderTest {
protected:
    UnkeyedReleaseFolderTest() : ReleaseFolderTest("plumewise_other_version") {}
};

class KeyedReleaseFolderTest : public ReleaseFolderTest {
protected:
    KeyedReleaseFolderTest() : ReleaseFolderTest("plumewise_keyed_version") {}
};

TEST_F(UnkeyedReleaseFolderTest, AnOlderInstallUpdatesFromItAndRollsBack) {
    release();
    EXPECT_THAT(files_under(host_.root()), ElementsAre("latest/latest.json", "v/latest.json",
                                                       kRelease + "SHA256SUMS", kRelease + kAsset));
    const std::string manifest = R"({"version": ")" + std::string(kVersion) + R"(", "latest": ")" +
                                 std::string(kVersion) + "\"}\n";
    EXPECT_EQ(testing::read_file(host_.root() / "latest/latest.json"), manifest);
    EXPECT_EQ(testing::read_file(host_.root() / "v/latest.json"), manifest);

    const auto updated = update();
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
    EXPECT_EQ(lines_of(updated.out).at(0), "plumewise updated 0.0.1 -> " + std::string(kVersion) + " at " +
                                               binary().string());
    EXPECT_THAT(host_.log(), ElementsAre("GET /v/latest.json", "GET /" + kRelease + "SHA256SUMS",
                                         "GET /" + kRelease + kAsset));
    EXPECT_TRUE(same_bytes(binary(), plumewise_binary()));

    const auto rolled_back = rollback();
    ASSERT_EQ(rolled_back.exit_code, 0) << rolled_back.err;
    EXPECT_EQ(lines_of(rolled_back.out).at(0), "plumewise rolled back " + std::string(kVersion) + " -> 0.0.1 at " +
                                                   binary().string());
    EXPECT_TRUE(same_bytes(binary(), original()));
}

TEST_F(KeyedReleaseFolderTest, ABuildWithTheKeyTakesOnlyTheSignedUnchangedRelease) {
    release({"--minisign-key", PLUMEWISE_TEST_RELEASE_SECRET_KEY});
    EXPECT_THAT(files_under(host_.root() / kRelease), ElementsAre("SHA256SUMS", "SHA256SUMS.minisig", kAsset));
    const auto updated = update();
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
    EXPECT_EQ(lines_of(updated.out).at(0), "plumewise updated 0.0.1 -> " + std::string(kVersion) + " at " +
                                               binary().string());
    EXPECT_THAT(host_.log(), ElementsAre("GET /v/latest.json", "GET /" + kRelease + "SHA256SUMS",
                                         "GET /" + kRelease + "SHA256SUMS.minisig", "GET /" + kRelease + kAsset));
    EXPECT_TRUE(same_bytes(binary(), plumewise_binary()));

    // One byte of the archive changed: its digest is no longer the listed one; listed again, the
    // list no longer matches its signature; without the signature, the release is not taken at all.
    restore();
    {
        std::fstream file(archive(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(1000);
        const char byte = static_cast<char>(file.get());
        file.seekp(1000);
        file.put(static_cast<char>(byte ^ 0x01));
    }
    EXPECT_THAT(update().err, StartsWith("Error: SI009: checksum mismatch for " + std::string(kAsset) + ": "));
    expect_untouched();
    testing::write_sha256sums(host_.root() / kRelease, {kAsset});
    EXPECT_EQ(update().err, "Error: SI009: SHA256SUMS.minisig does not verify against the application's public "
                            "key: The signature verification failed\n");
    expect_untouched();
    fs::remove(host_.root() / kRelease / "SHA256SUMS.minisig");
    EXPECT_EQ(update().err, "Error: SI009: release " + kTag +
                                " has no SHA256SUMS.minisig, and this application only accepts signed releases\n");
    expect_untouched();
}

TEST(ReleaseScript, RefusesBeforeWritingAnything) {
    const testing::ScratchDir folder;
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--minisign-key", "/nonexistent.sec", folder.path().string()}, 1,
         "release: no minisign secret key at /nonexistent.sec\n"},
        {{"--binary", "/nonexistent", folder.path().string()}, 1, "release: /nonexistent is not an executable\n"},
        {{"--binary", plumewise_binary(), folder.path().string(), "other"}, 1, "release: one folder only\n"},
        {{"--gzip-level", "0", folder.path().string()}, 1, "release: --gzip-level takes 1 to 9\n"},
        {{"--binary", plumewise_binary()}, 2, ""},
    };
    for (const Case& c : cases) {
        const auto result = run_release_script(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args.at(0);
        if (!c.error.empty()) EXPECT_EQ(result.err, c.error);
        EXPECT_THAT(files_under(folder.path()), ::testing::IsEmpty());
    }
}

}  // namespace
}  // namespace plumewise::e2e
