/*
 * Checks what `plumewise cli self status` prints with no receipt, with a good one, with one marked
 * system-wide and with a broken one. Each test shapes the home folder, the receipt or PATH, runs a
 * copy of the binary and compares its output with paths taken from the fixture. Full listings are
 * compared in order, so the order of the lines is part of what is tested. The steps of a test
 * build on each other: the second needs its forced update before there is a rollback copy to
 * report.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "installed_product.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

constexpr const char* kTarget = "x86_64-unknown-linux-gnu";

class SelfStatusTest : public InstalledProductTest {
protected:
    // Uses EXPECT because gtest's ASSERT macros need a void function; on a failed exit code the
    // caller still gets the lines that were printed.
    std::vector<std::string> status(const fs::path& program) const {
        const auto result = run(program, {"cli", "self", "status"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return lines_of(result.out);
    }
    // copy_file without options throws when the target exists, so a folder can take one copy per
    // test.
    fs::path copy_to(const fs::path& folder) const {
        fs::create_directories(folder);
        fs::copy_file(plumewise_binary(), folder / "plumewise");
        return folder / "plumewise";
    }
    // The receipt is read and changed before the stream opens, because opening truncates it. The
    // temporary stream closes at the end of its statement, so the next program run reads the
    // finished text.
    void edit_receipt(const std::function<void(nlohmann::json&)>& edit) const {
        nlohmann::json edited = receipt_json();
        edit(edited);
        std::ofstream(receipt()) << edited.dump(2);
    }
};

TEST_F(SelfStatusTest, WithoutAReceiptShowsWhatWouldBeUsed) {
    fs::remove(receipt());
    EXPECT_THAT(status(download()),
                ElementsAre("plumewise " + version_ + " (" + kTarget + ")", "running binary: " + download().string(),
                            "install method: unknown",
                            "receipt: none (expected at " + home_.data_home().string() +
                                "/plumewise/install-receipt.json)",
                            "bin dir: " + bin().string() + " (not on PATH)", "on PATH: not found"));

    const auto json = run(download(), {"cli", "self", "status", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    ASSERT_EQ(lines_of(json.out).size(), 1u);
    // ordered_json keeps the keys as printed, where plain json would sort them; the check below
    // depends on that.
    const auto report = nlohmann::ordered_json::parse(json.out);
    std::vector<std::string> keys;
    for (const auto& item : report.items()) keys.push_back(item.key());
    EXPECT_THAT(keys, ElementsAre("app", "version", "target", "running_binary", "method", "receipt_path", "receipt",
                                  "receipt_error", "bin_dir", "bin_dir_on_path", "resolved_on_path", "copies_on_path",
                                  "stale_files", "upgrade_hint"));
    // A missing value keeps its key and is null, while the two empty lists further down are
    // arrays.
    for (const char* key : {"receipt", "receipt_error", "resolved_on_path", "upgrade_hint"}) {
        EXPECT_TRUE(report[key].is_null()) << key;
    }
    EXPECT_EQ(report["copies_on_path"], nlohmann::ordered_json::array());
    EXPECT_EQ(report["stale_files"], nlohmann::ordered_json::array());
    EXPECT_EQ(report["method"], "unknown");
    EXPECT_EQ(report["bin_dir_on_path"], false);

    // The folder alone makes the difference: the same binary under .cargo/bin is reported as
    // cargo's and gains a closing hint line.
    const fs::path cargo = copy_to(home_.home() / ".cargo/bin");
    const std::vector<std::string> lines = status(cargo);
    EXPECT_EQ(lines.at(2), "install method: cargo");
    EXPECT_EQ(lines.back(),
              "managed by a package manager: cargo install plumewise --force  (remove: cargo uninstall plumewise)");
}

TEST_F(SelfStatusTest, AfterAnUpdateShowsTheReceiptAndWhatShadowsTheBinary) {
    ASSERT_EQ(update({"--from", make_release(home_.home() / "same").string(), "--force"}).exit_code, 0);
    const fs::path other = copy_to(home_.home() / "other");
    // The bin dir is listed twice, once with a trailing slash, yet must show up as one shadowed
    // copy. The other folder comes first, so its copy is the one used.
    env_["PATH"] = other.parent_path().string() + ":" + bin().string() + ":" + bin().string() + "/:/usr/bin:/bin";
    // An id above any the system hands out: an update that is gone.
    std::ofstream(bin() / ".plumewise-update.2147483646") << "";
    const std::string installed_at = receipt_json()["installed_at"];
    EXPECT_THAT(status(binary()),
                ElementsAre("plumewise " + version_ + " (" + kTarget + ")", "running binary: " + binary().string(),
                            "install method: self-install",
                            "receipt: " + receipt().string() + " (version " + version_ + ", channel stable, installed " +
                                installed_at + ")",
                            "rollback: " + version_ + " is kept beside the binary",
                            "bin dir: " + bin().string() + " (on PATH)", "on PATH: " + other.string() + " (used)",
                            "  shadowed: " + binary().string(), "stale: " + (bin() / ".plumewise-update.2147483646").string()));

    edit_receipt([](nlohmann::json& receipt) { receipt["system"] = true; });
    EXPECT_THAT(status(binary()), ::testing::Contains("scope: system (all users)"));

    // A lone brace is cut-off JSON. The helper still expects exit code 0, and index 3 is the
    // receipt's line.
    std::ofstream(receipt()) << "{";
    EXPECT_THAT(status(binary()).at(3),
                ::testing::StartsWith("receipt: unreadable: install receipt " + receipt().string() + " is not valid: "));
}

}  // namespace
}  // namespace plumewise::e2e
