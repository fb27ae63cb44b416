/*
 * Runs probe_binary_version on small shell scripts and checks the version it reads or the reason
 * it gives for having none. The fixture writes each script to the same path, and its probe helper
 * turns a version or an exception into one string to compare.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/testing/release_archives.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

class BinaryProbeTest : public ::testing::Test {
protected:
    // Each call overwrites the script before it, so probe one before writing the next.
    fs::path script(const std::string& body) const {
        const fs::path path = dir_.write("bin/probe", "#!/bin/sh\n" + body);
        // Without the execute bit the run ends in "Permission denied", as the plain file further
        // down shows.
        fs::permissions(path, fs::perms(0755));
        return path;
    }

    std::string probe(const fs::path& path, std::chrono::milliseconds limit = kProbeTimeLimit) const {
        try {
            return probe_binary_version(path, limit).to_string();
        } catch (const std::runtime_error& error) {
            return std::string("error: ") + error.what();
        }
    }

    testing::ScratchDir dir_;
};

TEST_F(BinaryProbeTest, TheFirstWordThatIsAVersionWins) {
    // Leading v's are dropped, even two. "1.2" lacks a third number and is passed over, so 3.4.5
    // wins before 6.7.8 is reached.
    const struct {
        const char* output;
        const char* version;
    } cases[] = {
        {"plumewise v1.4.0 (abc)", "1.4.0"},
        {"plumewise vv2.0.0-rc.1+b5", "2.0.0-rc.1+b5"},
        {"plumewise 1.2 3.4.5\n6.7.8", "3.4.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probe(script(std::string("echo '") + c.output + "'\n")), c.version) << c.output;
    }
    // The only argument is --version.
    EXPECT_EQ(probe(script("[ \"$#\" = 1 ] && [ \"$1\" = --version ] && echo 'x 5.0.0'\n")), "5.0.0");
}

TEST_F(BinaryProbeTest, SaysWhyThereIsNoVersion) {
    const fs::path path = dir_.path() / "bin/probe";
    EXPECT_EQ(probe(script("printf '  plumewise dev\\n\\n'\n")),
              "error: " + path.string() + " --version printed no version: plumewise dev");
    // A version was printed, but the failing exit code outweighs it.
    EXPECT_EQ(probe(script("echo 'plumewise 1.0.0'; exit 3\n")),
              "error: " + path.string() + " --version exited with exit code: 3");
    EXPECT_EQ(probe(script("kill -9 $$\n")), "error: " + path.string() + " --version exited with signal: 9 (KILL)");
    EXPECT_EQ(probe(dir_.path() / "absent"),
              "error: cannot run " + (dir_.path() / "absent").string() + ": No such file or directory");
    const fs::path not_executable = dir_.write("plain", "#!/bin/sh\n");
    EXPECT_EQ(probe(not_executable), "error: cannot run " + not_executable.string() + ": Permission denied");
}

TEST_F(BinaryProbeTest, AHungBinaryIsKilledAtTheLimit) {
    // exec replaces the shell with sleep, so the kill hits the sleeping process itself and leaves
    // no child behind.
    const fs::path path = script("exec sleep 30\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe(path, std::chrono::milliseconds(200)),
              "error: cannot run " + path.string() + ": timed out after 200ms");
    // Ten seconds leave room for a slow machine, yet stay below the 30 that waiting for sleep
    // would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace plumewise::framework::self_install
