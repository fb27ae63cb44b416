#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
        fs::permissions(dir_.write("pack/plumewise", testing::version_script("plumewise 2.0.0")), fs::perms(0755));
        testing::tar_czf(archive_, dir_.path() / "pack", {"plumewise"});
        testing::write_sha256sums(dir_.path(), {archive_.filename().string()});
        registry_.keys[kApps];
    }

    UpdateOutcome update() {
        return self_update(context_, {}, {.from = archive_}, {.registry = &registry_});
    }

    testing::ScratchDir dir_;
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
    registry_.fail = true;
    const UpdateOutcome outcome = update();
    EXPECT_EQ(outcome.action, UpdateOutcome::Action::Updated);
    EXPECT_THAT(outcome.notes, ElementsAre("Apps & Features entry not updated: Permission denied"));
    EXPECT_EQ(update_outcome_lines(context_, outcome).back(),
              "note: Apps & Features entry not updated: Permission denied");
    EXPECT_EQ(testing::read_file(context_.current_exe), testing::version_script("plumewise 2.0.0"));
    EXPECT_EQ(testing::read_file(context_.current_exe.string() + ".prev"), "binary");
}

}  // namespace
}  // namespace plumewise::framework::self_install
