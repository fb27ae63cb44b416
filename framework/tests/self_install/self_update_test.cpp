/*
 * Runs self_update against a real directory tree: the fixture lays out an installed 1.0.0 with its
 * receipt and packs an archive whose program reports 2.0.0. Each test calls update(), which hands
 * self_update that archive, the in-memory registry and a set of file operations. The tests then
 * compare the outcome, the registry strings and the files beside the binary. Failures are injected
 * either through registry_.fail or by passing a FaultyFileOps to update().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "failure_text.hpp"
#include "faulty_file_ops.hpp"
#include "memory_registry.hpp"
#include "plumewise/framework/self_install/install_receipt.hpp"
#include "plumewise/framework/self_install/self_update.hpp"
#include "plumewise/testing/release_archives.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::kApps;

// A recorded install of 1.0.0 with an Apps & Features entry, and a local archive of 2.0.0.
class SelfUpdateTest : public ::testing::Test {
protected:
    // The order of steps matters: the binary is written first because the receipt records its
    // path, and the checksums come last because they are taken over the finished archive. The
    // context says "v1.0.0" while the receipt says "1.0.0"; the expected messages use the form
    // without the prefix.
    SelfUpdateTest() {
        context_.app_name = "plumewise";
        context_.app_version = "v1.0.0";
        context_.self_command = "plumewise cli self";
        context_.local_data_dir = dir_.path() / "data";
        context_.current_exe = dir_.write("bin/plumewise", "binary");
        InstallReceipt receipt{.app = "plumewise", .version = "1.0.0", .channel = "stable"};
        receipt.bin_dir = context_.current_exe.parent_path();
        receipt.binary_path = context_.current_exe;
        receipt.source = {.origin = HttpReleaseSource{"https://h/v", std::nullopt}, .tag_prefix = "v",
                          .asset_template = "{app}-{target}.{ext}"};
        receipt.apps_and_features = kApps;
        write_install_receipt(receipt, dir_.path() / "data/plumewise/install-receipt.json");
        // The mode is set before packing because tar stores it with the entry, so the unpacked
        // script is executable.
        fs::permissions(dir_.write("pack/plumewise", testing::version_script("plumewise 2.0.0")), fs::perms(0755));
        testing::tar_czf(archive_, dir_.path() / "pack", {"plumewise"});
        testing::write_sha256sums(dir_.path(), {archive_.filename().string()});
        // The bare subscript is there for its side effect: it creates the key, so an entry already
        // exists when the update looks for one.
        registry_.keys[kApps];
    }

    UpdateOutcome update(FileOps& files = system_file_ops()) {
        return self_update(context_, {}, {.from = archive_}, {.files = &files, .registry = &registry_});
    }
    // Appends to the whole path instead of replacing an extension: bin/plumewise gives
    // bin/plumewise.prev.
    fs::path prev() const { return context_.current_exe.string() + ".prev"; }
    // Sorted because directory iteration has no defined order. Comparing the full list also
    // exposes a temporary file left beside the binary.
    std::vector<std::string> bin_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(context_.current_exe.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::ScratchDir dir_;
    // Initialized from dir_, so dir_ has to stay declared above it.
    fs::path archive_ = dir_.path() / "plumewise-x86_64-unknown-linux-gnu.tar.gz";
    SelfInstallContext context_;
    test::MemoryRegistry registry_;
};

TEST_F(SelfUpdateTest, TheAppsAndFeaturesEntryFollowsTheNewVersion) {
    const UpdateOutcome outcome = update();
    EXPECT_EQ(outcome.action, UpdateOutcome::Action::Updated);
    EXPECT_THAT(outcome.notes, IsEmpty());
    EXPECT_EQ(registry_.strings[kApps]["DisplayVersion"], "2.0.0");
    EXPECT_EQ(update_outcome_lines(context_, outcome),
              (std::vector<std::string>{"plumewise updated 1.0.0 -> 2.0.0 at " + context_.current_exe.string(),
                                        "1.0.0 kept at " + context_.current_exe.string() +
                                            ".prev; `plumewise cli self rollback` restores it"}));
}

TEST_F(SelfUpdateTest, AFailedAppsAndFeaturesEntryIsANoteOfASuccessfulUpdate) {
    // Only the registry fails here. The new binary and the kept "binary" copy checked below show
    // that the update is not rolled back for it.
    registry_.fail = true;
    const UpdateOutcome outcome = update();
    EXPECT_EQ(outcome.action, UpdateOutcome::Action::Updated);
    EXPECT_THAT(outcome.notes, ElementsAre("Apps & Features entry not updated: Permission denied"));
    EXPECT_EQ(update_outcome_lines(context_, outcome).back(),
              "note: Apps & Features entry not updated: Permission denied");
    EXPECT_EQ(testing::read_file(context_.current_exe), testing::version_script("plumewise 2.0.0"));
    EXPECT_EQ(testing::read_file(context_.current_exe.string() + ".prev"), "binary");
}

// A disk that fills while the running binary is kept: the copy went to a name of its own and is
// gone, an earlier kept binary stays whole, and the installed binary is not touched.
TEST_F(SelfUpdateTest, AKeptCopyCutShortLeavesTheBinaryAndTheEarlierKeptOne) {
    // Both passes share one directory. The second can reuse the first's state because a failed
    // update leaves the installed binary as it was.
    for (const bool earlier_kept : {false, true}) {
        if (earlier_kept) dir_.write("bin/plumewise.prev", "earlier");
        test::FaultyFileOps files;
        files.cut_copies = true;
        EXPECT_EQ(test::failure_text([&] { update(files); }),
                  "SI006: cannot keep the previous binary at " + prev().string() + ": No space left on device");
        EXPECT_EQ(testing::read_file(context_.current_exe), "binary");
        if (earlier_kept) {
            EXPECT_EQ(testing::read_file(prev()), "earlier");
            EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));
        } else {
            EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
        }
    }
    // With working file operations the same update goes through, and the kept file changes from
    // "earlier" to "binary", the content that was installed until now.
    const UpdateOutcome outcome = update();
    EXPECT_EQ(outcome.action, UpdateOutcome::Action::Updated);
    EXPECT_EQ(testing::read_file(prev()), "binary");
}

}  // namespace
}  // namespace plumewise::framework::self_install
