/*
 * Checks `cli self rollback`, which exchanges the installed binary with the one the last update
 * kept beside it and rewrites the receipt to match. Tests first bring about a kept binary, by a
 * real update or by writing one in its place, then run the rollback through the installed program
 * and compare the binaries, the receipt and the folder's names. The refusals matter as much as the
 * swaps: after each one the installed program must be as it was.
 */
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "installed_product.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Runs rollback through `binary()`, so the program doing the work is whichever version is
// installed at that moment. `version_of` returns the whole line, such as "plumewise 0.0.1", while
// `version_` is the bare number.
class SelfRollbackTest : public InstalledProductTest {
protected:
    testing::ProgramResult rollback(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"cli", "self", "rollback"});
        return run(binary(), std::move(args));
    }
    std::string version_of(const fs::path& program) const { return lines_of(run(program, {"--version"}).out).at(0); }
    // An update from this version to 0.0.1, the program linked once more under that version.
    void update_to_other_version() const {
        // The release has to report another version than the installed one, or the tests could not
        // tell which binary ended up where.
        const fs::path archive =
            make_release(home_.home() / "other", {}, testing::built_program("plumewise_other_version"));
        const auto updated = update({"--from", archive.string()});
        ASSERT_EQ(updated.exit_code, 0) << updated.err;
        ASSERT_EQ(version_of(binary()), "plumewise 0.0.1");
    }
};

// A fresh install has kept nothing yet, so the rollback stops on the missing file and adds none of
// its own.
TEST_F(SelfRollbackTest, WithoutAKeptBinaryThereIsNothingToRollBackTo) {
    const auto result = rollback();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Error: SI010: nothing to roll back to: " + prev().string() + " does not exist\n");
    EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
}

// Installed and kept versions trade places each time: the update leaves 0.0.1 with `version_`
// kept, the first rollback reverses that, and the second restores it. The first rollback is thus
// run by the 0.0.1 program and the second by the `version_` one.
TEST_F(SelfRollbackTest, SwapsBackToTheReplacedReleaseAndAgain) {
    update_to_other_version();
    const auto first = rollback();
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_THAT(lines_of(first.out), ElementsAre("plumewise rolled back 0.0.1 -> " + version_ + " at " + binary().string(),
                                                 "0.0.1 kept; `plumewise cli self rollback` again returns to it"));
    EXPECT_EQ(version_of(binary()), "plumewise " + version_);
    EXPECT_EQ(version_of(prev()), "plumewise 0.0.1");
    EXPECT_EQ(receipt_json()["version"], version_);
    EXPECT_EQ(receipt_json()["previous_version"], "0.0.1");
    EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));

    const auto second = rollback({"--json"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    // Compared as text, so the order of the keys, the lack of spaces and the final newline are
    // part of what is checked.
    EXPECT_EQ(second.out, R"({"from":")" + version_ + R"(","to":"0.0.1","binary_path":")" + binary().string() +
                              "\",\"notes\":[]}\n");
    EXPECT_EQ(version_of(binary()), "plumewise 0.0.1");
    EXPECT_EQ(version_of(prev()), "plumewise " + version_);
    EXPECT_EQ(receipt_json()["version"], "0.0.1");
    EXPECT_EQ(receipt_json()["previous_version"], version_);
}

TEST_F(SelfRollbackTest, AReceiptWithoutAPreviousVersionNamesTheVersionTheKeptBinaryPrints) {
    // Updating to the same version needs `--force`; it leaves a kept binary that prints the same
    // version as the installed one.
    const auto updated = update({"--from", make_release(home_.home() / "same").string(), "--force"});
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
    // With `previous_version` gone from the receipt, the version to return to has to come from the
    // kept binary itself.
    nlohmann::json edited = receipt_json();
    edited.erase("previous_version");
    std::ofstream(receipt()) << edited.dump(2);

    // This process is alive, so the lock counts as held: the rollback must fail and leave the
    // receipt, both binaries and the lock alone. The test then removes the lock itself, or the
    // next rollback would be refused too.
    std::ofstream(bin() / ".plumewise.lock") << ::getpid() << "\n";
    const std::string before = testing::read_file(receipt());
    const auto locked = rollback();
    EXPECT_EQ(locked.exit_code, 1);
    EXPECT_THAT(locked.err, ::testing::StartsWith("Error: SI011: "));
    EXPECT_EQ(testing::read_file(receipt()), before);
    EXPECT_THAT(bin_names(), ElementsAre(".plumewise.lock", "plumewise", "plumewise.prev"));
    fs::remove(bin() / ".plumewise.lock");

    const auto result = rollback();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(lines_of(result.out).at(0), "plumewise rolled back " + version_ + " -> " + version_ + " at " + binary().string());
    EXPECT_EQ(receipt_json()["version"], version_);
}

// Only the file an update kept goes back in place: the receipt holds its SHA-256. Without that
// digest (a receipt from before it was recorded) the kept binary must still answer `--version`
// as this program does, in one short line.
TEST_F(SelfRollbackTest, OnlyTheBinaryAnUpdateKeptRollsBack) {
    // The same release is laid out under its version with and without the leading "v" before the
    // update asks for it by number.
    make_release(host_.root() / "v0.0.1", {}, testing::built_program("plumewise_other_version"));
    fs::copy(host_.root() / "v0.0.1", host_.root() / "0.0.1");
    const auto updated = update({"0.0.1"});
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
    ASSERT_EQ(version_of(binary()), "plumewise 0.0.1");
    const fs::path kept = home_.home() / "kept";
    // The loop below replaces `prev()` again and again, so the real kept binary is set aside for
    // the final rollback.
    fs::copy_file(prev(), kept);
    const std::string installed = testing::read_file(binary());
    struct Row {
        const char* name;
        std::string script;  ///< none: a link to another program
        std::string without_digest;  ///< how the probe refuses it when the receipt has no digest
    };
    // The first script prints just what the probe wants, so only the digest can refuse it, and it
    // is left out of the pass without one. The second prints lines of 16 bytes, so 256 of them
    // already fill the 4 KiB limit, long before 50 MB.
    const std::vector<Row> rows = {
        {"a script that prints this program's version line", "#!/bin/sh\necho plumewise 0.0.1\n", ""},
        {"a script that prints 50 MB of version lines", "#!/bin/sh\nyes 'plumewise 0.0.1' | head -c 50000000\n",
         " --version printed more than 4 KiB"},
        {"a link to another program", "", " --version does not print \"plumewise <version>\" but: Python "},
    };
    const std::string digest_refusal = "Error: SI010: the kept binary " + prev().string() +
                                       " is not the one the last update kept (its SHA-256 differs); nothing was rolled back\n";
    // The pass with the digest must come first, because its end erases the digest from the receipt
    // for the second pass.
    for (const bool with_digest : {true, false}) {
        for (const Row& row : rows) {
            if (!with_digest && row.without_digest.empty()) continue;
            SCOPED_TRACE(std::string(row.name) + (with_digest ? "" : ", no digest"));
            // Removes the link itself, not its target. Were the link from the last row still
            // there, the next script would be written through it into the Python program.
            fs::remove(prev());
            if (row.script.empty()) {
                fs::create_symlink("/usr/bin/python3", prev());
            } else {
                std::ofstream(prev()) << row.script;
                fs::permissions(prev(), fs::perms(0755));
            }
            // Read anew for each row, since the receipt differs between the two passes.
            const std::string receipt_before = testing::read_file(receipt());
            const auto result = rollback();
            EXPECT_EQ(result.exit_code, 1);
            if (with_digest) {
                EXPECT_EQ(result.err, digest_refusal);
            } else {
                EXPECT_THAT(result.err, ::testing::StartsWith("Error: SI010: the kept binary " + prev().string() +
                                                              " is unusable: " + prev().string() + row.without_digest));
            }
            EXPECT_EQ(testing::read_file(binary()), installed);
            EXPECT_EQ(testing::read_file(receipt()), receipt_before);
        }
        if (!with_digest) continue;
        nlohmann::json edited = receipt_json();
        // If the update had recorded no digest, the first pass would not have tested it.
        ASSERT_TRUE(edited.contains("previous_sha256"));
        edited.erase("previous_sha256");
        std::ofstream(receipt()) << edited.dump(2);
    }

    // `copy_file` does not overwrite by default, so the link left by the last row goes first. The
    // receipt still has no digest, so this rollback is accepted on the binary's `--version`
    // answer.
    fs::remove(prev());
    fs::copy_file(kept, prev());
    const auto result = rollback();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(lines_of(result.out).at(0), "plumewise rolled back 0.0.1 -> " + version_ + " at " + binary().string());
    EXPECT_EQ(version_of(binary()), "plumewise " + version_);
}

// A kept binary that does not run (cut short by a full disk, or not a program at all) would
// replace a working one: it is refused, and the installed binary and the receipt stay.
TEST_F(SelfRollbackTest, AKeptBinaryThatDoesNotRunIsRefused) {
    // The first 4 MiB (4 << 20 bytes) of the installed program. `substr` returns the whole string
    // if it is shorter, so the program must be larger than this for the copy to be cut.
    const std::string head = testing::read_file(binary()).substr(0, 4 << 20);
    for (const std::string& kept : {head, std::string("#!/bin/sh\nexit 3\n")}) {
        // Truncates, so the second round's short script does not keep the tail of the first
        // round's bytes.
        std::ofstream(prev(), std::ios::binary | std::ios::trunc) << kept;
        fs::permissions(prev(), fs::perms(0755));

        const auto result = rollback();

        EXPECT_EQ(result.exit_code, 1);
        EXPECT_THAT(result.err, ::testing::StartsWith("Error: SI010: the kept binary " + prev().string() + " is unusable: "));
        EXPECT_THAT(result.err, ::testing::EndsWith("; nothing was rolled back\n"));
        // The refused file stays where it was, byte for byte; the rollback neither deletes nor
        // repairs it.
        EXPECT_EQ(testing::read_file(prev()), kept);
        EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));
        expect_untouched();
        EXPECT_EQ(version_of(binary()), "plumewise " + version_);
    }
}

}  // namespace
}  // namespace plumewise::e2e
