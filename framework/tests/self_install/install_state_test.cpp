/*
 * Checks load_install_state against receipt files in a scratch directory: it returns the receipt
 * when that records the running binary as self-installed, and otherwise throws an error whose code
 * and text tell the user what to do. record() writes a receipt and refusal() turns a thrown error
 * into one comparable string. State carries over between the steps of a test, both the receipt on
 * disk and context_, so their order matters.
 */
#include "plumewise/framework/self_install/install_state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;

class InstallStateTest : public ::testing::Test {
protected:
    InstallStateTest() {
        context_.app_name = "plumewise";
        context_.self_command = "plumewise cli self";
        context_.local_data_dir = dir_.path() / "data";
        context_.current_exe = dir_.write("bin/plumewise", "binary");
    }

    fs::path receipt_file() const { return dir_.path() / "data/plumewise/install-receipt.json"; }

    // Replaces any receipt already there, so the latest call decides what the next load sees. The
    // source only fills the structure; no test here looks at it.
    void record(InstallMethod method, const fs::path& binary) {
        InstallReceipt receipt;
        receipt.app = "plumewise";
        receipt.bin_dir = binary.parent_path();
        receipt.binary_path = binary;
        receipt.method = method;
        receipt.source = {.origin = HttpReleaseSource{"https://h/v", std::nullopt}, .tag_prefix = "", .asset_template = "{target}"};
        write_install_receipt(receipt, receipt_file());
    }

    // A load that succeeds gives "loaded", so an unexpected success fails the comparison instead
    // of passing unnoticed.
    std::string refusal() {
        try {
            load_install_state(context_);
        } catch (const SelfInstallError& error) {
            return std::string(error.code()) + ": " + error.what();
        }
        return "loaded";
    }

    testing::ScratchDir dir_;
    SelfInstallContext context_;
};

TEST_F(InstallStateTest, ASelfInstalledBinaryLoadsItsReceipt) {
    // The `..` makes this differ from current_exe as text while naming the same file, so comparing
    // the raw strings would refuse it.
    record(InstallMethod::SelfInstall, dir_.path() / "bin/../bin/plumewise");
    const InstallState state = load_install_state(context_);
    EXPECT_EQ(state.receipt_path, receipt_file());
    EXPECT_EQ(state.receipt.method, InstallMethod::SelfInstall);
}

TEST_F(InstallStateTest, RefusesWhatItDoesNotManage) {
    EXPECT_EQ(refusal(), "SI004: no install receipt at " + receipt_file().string() +
                             "; plumewise was not installed with `plumewise cli self install`, so it cannot update "
                             "itself. Update it the way it was installed");

    record(InstallMethod::Scoop, context_.current_exe);
    EXPECT_EQ(refusal(), "SI004: plumewise was installed by scoop; use: scoop update plumewise  (remove: scoop uninstall plumewise)");

    record(InstallMethod::Script, dir_.path() / "other/plumewise");
    EXPECT_EQ(refusal(), "SI004: the install receipt records " + (dir_.path() / "other/plumewise").string() +
                             ", but this is " + context_.current_exe.string() + "; run the installed binary instead");

    // The receipt still names other/plumewise, yet the homebrew text is expected: the running
    // binary's own path is recognised before the recorded path is compared.
    context_.current_exe = dir_.write("cellar/plumewise/bin/plumewise", "brewed");
    EXPECT_EQ(refusal(), "SI004: plumewise was installed by homebrew; use: brew upgrade plumewise  (remove: brew uninstall plumewise)");
}

TEST_F(InstallStateTest, ReportsReceiptAndFolderFailures) {
    dir_.write("data/plumewise/install-receipt.json", "{");
    EXPECT_THAT(refusal(), ::testing::StartsWith("SI003: install receipt " + receipt_file().string() + " is not valid: "));
    // The broken receipt is still on disk, but without a data directory no path to it can be
    // built, hence the different code.
    context_.local_data_dir.reset();
    EXPECT_EQ(refusal(), "SI006: cannot determine where the install receipt lives (no local data directory)");
}

}  // namespace
}  // namespace plumewise::framework::self_install
