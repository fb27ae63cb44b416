/*
 * Runs self_rollback in a scratch folder where two word files take the place of binaries, then
 * reads the files, the receipt and the registry back to see what changed. The fixture writes the
 * binary, its .prev copy and the receipt from one set of paths, so a test begins with the three in
 * agreement and then disturbs one of them. Faults enter through the FileOps and the registry
 * handed to the rollback, so no real disk error is needed. Refusals are compared as text that
 * begins with an SI code, and expect_untouched shows that such a run changed neither files nor
 * receipt.
 */
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "failure_text.hpp"
#include "faulty_file_ops.hpp"
#include "memory_registry.hpp"
#include "scratch_context.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/install_receipt.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/framework/self_install/self_rollback.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::kApps;

// An install updated from 1.0.0 to 2.0.0: the binary holds "two", the kept one "one".
class SelfRollbackTest : public ::testing::Test {
protected:
    SelfRollbackTest() { set_up(foundation::platform::Platform::Linux); }

    // Can run twice in one test: the constructor calls it for Linux and the Windows test calls it
    // again. The second call replaces the context, the paths and the receipt but deletes no file
    // of the first, so the caller has to remove those. The context must be set before the receipt
    // is written, because receipt_file() is derived from it.
    void set_up(foundation::platform::Platform platform) {
        context_ = test::scratch_context(dir_.path(), platform);
        const std::string name = platform == foundation::platform::Platform::Windows ? "plumewise.exe" : "plumewise";
        binary_ = dir_.write("bin/" + name, "two");
        dir_.write("bin/" + name + ".prev", "one");
        context_.current_exe = binary_;
        // Assigning a whole new receipt also clears the fields not named here, so nothing set by
        // an earlier call carries over.
        receipt_ = {.app = "plumewise", .version = "2.0.0", .channel = "stable"};
        receipt_.bin_dir = bin();
        receipt_.binary_path = binary_;
        receipt_.previous_version = "1.0.0";
        receipt_.apps_and_features = kApps;
        write_install_receipt(receipt_, receipt_file());
        // The bare subscript inserts the key if it is missing, so the Apps & Features entry exists
        // before a rollback updates it.
        registry_.keys[kApps];
    }

    fs::path bin() const { return dir_.path() / "bin"; }
    // The suffix goes after the full file name, so on Windows the kept file is plumewise.exe.prev.
    fs::path prev() const { return binary_.string() + ".prev"; }
    // Where the context looks for it: a Windows context joins with "\\" even here.
    fs::path receipt_file() const { return *receipt_path(context_); }
    // Reads the disk on each call and dereferences the result unchecked, so a test may use it only
    // while a receipt exists.
    InstallReceipt receipt() const { return *read_install_receipt(receipt_file()); }
    // The kept "binaries" here are words, each standing for a version: the check that they run
    // has its own test.
    RollbackOutcome rollback(FileOps& files) {
        // The version follows from the file's content: "one" gives 1.0.0 and anything else gives
        // 2.0.0. After a first rollback the kept file holds "two", so a second one is told 2.0.0.
        const auto probe = [](const fs::path& kept, const std::string&) {
            return std::string(testing::read_file(kept) == "one" ? "1.0.0" : "2.0.0");
        };
        return self_rollback(context_, {.files = &files, .registry = &registry_, .check_kept = probe});
    }
    RollbackOutcome rollback() { return rollback(system_file_ops()); }

    std::vector<std::string> bin_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(bin())) names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order, and the tests compare the whole list so that a
        // leftover lock or temporary file shows up.
        std::sort(names.begin(), names.end());
        return names;
    }
    void expect_untouched() const {
        EXPECT_EQ(testing::read_file(binary_), "two");
        EXPECT_EQ(testing::read_file(prev()), "one");
        EXPECT_EQ(receipt(), receipt_);
    }
    std::string failure(FileOps& files) {
        // A rollback that succeeds gives "no failure" here, so comparing with an SI text also
        // proves that it failed.
        return test::failure_text([&] { rollback(files); });
    }

    testing::ScratchDir dir_;
    SelfInstallContext context_;
    fs::path binary_;
    // What the fixture last wrote to disk. A rollback changes the file and not this copy, which is
    // why the two can be compared afterwards; a test that edits it must write it out again.
    InstallReceipt receipt_;
    test::MemoryRegistry registry_;
};

// A rollback is its own inverse: the two files trade places, and so do version and
// previous_version, so a second run goes from 1.0.0 back to 2.0.0.
TEST_F(SelfRollbackTest, SwapsTheBinariesAndTheReceiptAndSwapsThemBack) {
    const RollbackOutcome first = rollback();
    EXPECT_EQ(first.from, "2.0.0");
    EXPECT_EQ(first.to, "1.0.0");
    EXPECT_THAT(first.notes, IsEmpty());
    EXPECT_EQ(testing::read_file(binary_), "one");
    EXPECT_EQ(testing::read_file(prev()), "two");
    EXPECT_EQ(receipt().version, "1.0.0");
    EXPECT_EQ(receipt().previous_version, "2.0.0");
    // The registry lives in memory, so the entry named by the receipt can be followed even with a
    // Linux context.
    EXPECT_EQ(registry_.strings[kApps]["DisplayVersion"], "1.0.0");
    EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));
    EXPECT_THAT(rollback_outcome_lines(context_, first),
                ElementsAre("plumewise rolled back 2.0.0 -> 1.0.0 at " + binary_.string(),
                            "2.0.0 kept; `plumewise cli self rollback` again returns to it"));
    EXPECT_EQ(rollback_outcome_json(first),
              R"({"from":"2.0.0","to":"1.0.0","binary_path":")" + binary_.string() + R"(","notes":[]})");

    const RollbackOutcome second = rollback();
    EXPECT_EQ(second.to, "2.0.0");
    EXPECT_EQ(testing::read_file(binary_), "two");
    EXPECT_EQ(testing::read_file(prev()), "one");
    EXPECT_EQ(receipt().version, "2.0.0");
    EXPECT_EQ(receipt().previous_version, "1.0.0");
}

TEST_F(SelfRollbackTest, TheVersionRolledBackToIsTheOneTheKeptBinaryPrints) {
    // With no previous version in the receipt, 1.0.0 can only come from the probe's reading of the
    // kept file.
    receipt_.previous_version.reset();
    write_install_receipt(receipt_, receipt_file());
    EXPECT_EQ(rollback().to, "1.0.0");
    EXPECT_EQ(receipt().version, "1.0.0");
    EXPECT_EQ(receipt().previous_version, "2.0.0");
}

// The receipt's digest of the kept binary lets only that file back in place; each rollback
// records the digest of the binary it keeps in turn.
TEST_F(SelfRollbackTest, OnlyTheKeptBinaryTheReceiptNamesRollsBack) {
    receipt_.previous_sha256 = foundation::crypto::sha256_hex("one");
    write_install_receipt(receipt_, receipt_file());
    // One changed letter group gives another digest. The refusal leaves the foreign file where it
    // is instead of deleting it.
    dir_.write("bin/plumewise.prev", "once");
    EXPECT_EQ(failure(system_file_ops()), "SI010: the kept binary " + prev().string() +
                                              " is not the one the last update kept (its SHA-256 differs); nothing was "
                                              "rolled back");
    EXPECT_EQ(testing::read_file(prev()), "once");
    // Puts back the content the digest was taken of; otherwise expect_untouched would fail on the
    // kept file and the next rollback would be refused again.
    dir_.write("bin/plumewise.prev", "one");
    expect_untouched();

    EXPECT_EQ(rollback().to, "1.0.0");
    EXPECT_EQ(receipt().previous_sha256, foundation::crypto::sha256_hex("two"));
    EXPECT_EQ(rollback().to, "2.0.0");
    EXPECT_EQ(receipt().previous_sha256, foundation::crypto::sha256_hex("one"));
}

TEST_F(SelfRollbackTest, RefusesBeforeTakingTheLock) {
    fs::remove(prev());
    EXPECT_EQ(failure(system_file_ops()), "SI010: nothing to roll back to: " + prev().string() + " does not exist");
    EXPECT_THAT(bin_names(), ElementsAre("plumewise"));

    dir_.write("bin/plumewise.prev", "one");
    // The lock holds the id of the test process itself, so it names a process that is certainly
    // running.
    std::ofstream(bin() / ".plumewise.lock") << ::getpid() << "\n";
    EXPECT_EQ(failure(system_file_ops()), "SI011: " + std::string(SelfInstallError::update_locked(bin() / ".plumewise.lock").what()));
    fs::remove(bin() / ".plumewise.lock");
    expect_untouched();

    // The content equals that of the installed binary, so only the path can tell the two apart.
    const fs::path other = dir_.write("other/plumewise", "two");
    // The cases build on each other: nothing is reset between them, so a case added here inherits
    // the changes made by those above it.
    const std::vector<std::pair<std::string, std::function<void()>>> refusals = {
        {"another binary", [&] { context_.current_exe = other; }},
        {"a package manager", [&] { context_.current_exe = "/home/linuxbrew/.linuxbrew/bin/plumewise"; }},
        {"no receipt", [&] { fs::remove(receipt_file()); }},
    };
    for (const auto& [what, arrange] : refusals) {
        arrange();
        EXPECT_THAT(failure(system_file_ops()), ::testing::StartsWith("SI004: ")) << what;
        // The files are read directly because expect_untouched would also read the receipt, which
        // the last case has removed.
        EXPECT_EQ(testing::read_file(binary_), "two") << what;
        EXPECT_EQ(testing::read_file(prev()), "one") << what;
    }
}

TEST_F(SelfRollbackTest, AFailedStepLeavesTheBinariesAsItSays) {
    const fs::path staging = rollback_staging_path(context_, bin());
    EXPECT_EQ(staging.filename().string(), ".plumewise.tmp-rollback-" + std::to_string(::getpid()));
    // The second temporary name, through which the kept binary passes on its way to binary_. Like
    // the staging name it carries the process id.
    const fs::path swap = bin() / (".plumewise.tmp-" + std::to_string(::getpid()));
    {
        test::FaultyFileOps files;
        files.fail_copies = true;
        EXPECT_EQ(failure(files),
                  "SI006: cannot copy the current binary to " + staging.string() + ": No space left on device");
        expect_untouched();
        EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));
    }
    {
        test::FaultyFileOps files;
        // The current binary has already been copied to staging when this rename fails, so the
        // unchanged list of names shows that the temporary files were cleaned up.
        files.failing_renames = {{swap, binary_}};
        EXPECT_EQ(failure(files), "SI006: cannot place the binary at " + binary_.string() + ": Permission denied");
        expect_untouched();
        EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));
    }
    {
        test::FaultyFileOps files;
        // Here the older binary is already in place when the rename fails. The replaced one stays
        // under its staging name instead of being lost, the receipt still says 2.0.0, and the lock
        // is released.
        files.failing_renames = {{staging, prev()}};
        EXPECT_EQ(failure(files), "SI006: cannot keep the replaced binary at " + prev().string() + ": Permission denied");
        EXPECT_EQ(testing::read_file(binary_), "one");
        EXPECT_EQ(testing::read_file(staging), "two");
        EXPECT_EQ(receipt(), receipt_);
        EXPECT_FALSE(fs::exists(bin() / ".plumewise.lock"));
    }
}

TEST_F(SelfRollbackTest, OnWindowsARunningBinaryLeftAsideIsANote) {
    fs::remove(bin() / "plumewise");
    fs::remove(bin() / "plumewise.prev");
    set_up(foundation::platform::Platform::Windows);
    test::FaultyFileOps files;
    // Windows lets a running program be renamed but not deleted, so the replaced binary can be
    // left as .old. This fault and the registry's are met in one run; both end as notes, in the
    // order they arise, and the swap still succeeds.
    files.undeletable = {binary_.string() + ".old"};
    registry_.fail = true;
    const RollbackOutcome outcome = rollback(files);
    EXPECT_THAT(outcome.notes,
                ElementsAre("the replaced binary is still running; " + binary_.string() +
                                ".old is removed on the next start",
                            "Apps & Features entry not updated: Permission denied"));
    EXPECT_EQ(rollback_outcome_lines(context_, outcome).back(), "note: Apps & Features entry not updated: Permission denied");
    EXPECT_EQ(testing::read_file(binary_), "one");
    EXPECT_EQ(testing::read_file(prev()), "two");
}

}  // namespace
}  // namespace plumewise::framework::self_install
