#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "installed_product.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class SelfRollbackTest : public InstalledProductTest {
protected:
    testing::ProgramResult rollback(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"cli", "self", "rollback"});
        return run(binary(), std::move(args));
    }
    std::string version_of(const fs::path& program) const { return lines_of(run(program, {"--version"}).out).at(0); }
    // An update from this version to 0.0.1, the program linked once more under that version.
    void update_to_other_version() const {
        const fs::path archive =
            make_release(home_.home() / "other", {}, testing::built_program("plumewise_other_version"));
        const auto updated = update({"--from", archive.string()});
        ASSERT_EQ(updated.exit_code, 0) << updated.err;
        ASSERT_EQ(version_of(binary()), "plumewise 0.0.1");
    }
};

TEST_F(SelfRollbackTest, WithoutAKeptBinaryThereIsNothingToRollBackTo) {
    const auto result = rollback();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Error: SI010: nothing to roll back to: " + prev().string() + " does not exist\n");
    EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
}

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
    EXPECT_EQ(second.out, R"({"from":")" + version_ + R"(","to":"0.0.1","binary_path":")" + binary().string() +
                              "\",\"notes\":[]}\n");
    EXPECT_EQ(version_of(binary()), "plumewise 0.0.1");
    EXPECT_EQ(version_of(prev()), "plumewise " + version_);
    EXPECT_EQ(receipt_json()["version"], "0.0.1");
    EXPECT_EQ(receipt_json()["previous_version"], version_);
}

TEST_F(SelfRollbackTest, AReceiptWithoutAPreviousVersionRollsBackToUnknown) {
    const auto updated = update({"--from", make_release(home_.home() / "same").string(), "--force"});
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
    nlohmann::json edited = receipt_json();
    edited.erase("previous_version");
    std::ofstream(receipt()) << edited.dump(2);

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
    EXPECT_EQ(lines_of(result.out).at(0), "plumewise rolled back " + version_ + " -> unknown at " + binary().string());
    EXPECT_EQ(receipt_json()["version"], "unknown");
}

// A kept binary that does not run (cut short by a full disk, or not a program at all) would
// replace a working one: it is refused, and the installed binary and the receipt stay.
TEST_F(SelfRollbackTest, AKeptBinaryThatDoesNotRunIsRefused) {
    const std::string head = testing::read_file(binary()).substr(0, 4 << 20);
    for (const std::string& kept : {head, std::string("#!/bin/sh\nexit 3\n")}) {
        std::ofstream(prev(), std::ios::binary | std::ios::trunc) << kept;
        fs::permissions(prev(), fs::perms(0755));

        const auto result = rollback();

        EXPECT_EQ(result.exit_code, 1);
        EXPECT_THAT(result.err, ::testing::StartsWith("Error: SI010: the kept binary " + prev().string() + " is unusable: "));
        EXPECT_THAT(result.err, ::testing::EndsWith("; nothing was rolled back\n"));
        EXPECT_EQ(testing::read_file(prev()), kept);
        EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));
        expect_untouched();
        EXPECT_EQ(version_of(binary()), "plumewise " + version_);
    }
}

}  // namespace
}  // namespace plumewise::e2e
