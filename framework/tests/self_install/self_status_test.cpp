/*
 * Checks how a StatusReport becomes printed lines and JSON, using reports filled in by hand
 * instead of read from an install.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plumewise/framework/self_install/self_status.hpp"

namespace plumewise::framework::self_install {
namespace {

using ::testing::ElementsAre;

StatusReport report_of(std::optional<InstallReceipt> receipt) {
    // The order of the fields matters: braced initializers are evaluated from first to last, so
    // method is read from the receipt before the receipt is moved away.
    return {.app = "plumewise",
            .version = "1.0.0",
            .target = "x86_64-pc-windows-msvc",
            .running_binary = "C:\\bin\\plumewise.exe",
            .method = receipt ? receipt->method : InstallMethod::Unknown,
            .receipt = std::move(receipt)};
}

TEST(StatusLines, NameWhatTheReceiptRecordsOrWhyThereIsNone) {
    // The method is left unset, so the expected self-install line comes from the field's default.
    InstallReceipt receipt{.version = "1.0.0", .channel = "latest", .installed_at = "2026-01-02T03:04:05Z"};
    receipt.system = true;
    // Recorded without a hive; the HKCU prefix in the expected line is added when the lines are
    // made.
    receipt.apps_and_features = "Software\\Uninstall\\plumewise";
    StatusReport recorded = report_of(receipt);
    recorded.receipt_path = "C:\\data\\plumewise\\install-receipt.json";
    EXPECT_THAT(status_report_lines(recorded),
                ElementsAre("plumewise 1.0.0 (x86_64-pc-windows-msvc)", "running binary: C:\\bin\\plumewise.exe",
                            "install method: self-install",
                            "receipt: C:\\data\\plumewise\\install-receipt.json (version 1.0.0, channel latest, "
                            "installed 2026-01-02T03:04:05Z)",
                            "scope: system (all users)", "Apps & Features: HKCU\\Software\\Uninstall\\plumewise",
                            "on PATH: not found"));

    // The receipt path stays unset too, which selects this text for the fourth line.
    const StatusReport no_data_folder = report_of(std::nullopt);
    EXPECT_EQ(status_report_lines(no_data_folder).at(3), "receipt: no local data directory");
}

TEST(StatusJson, APathThatIsNotUtf8CannotBeWritten) {
    StatusReport report = report_of(std::nullopt);
    EXPECT_EQ(status_report_json(report).substr(0, 22), R"({"app":"plumewise","ve)");
    // The byte 0xff cannot occur in UTF-8, so the path has no JSON form and must raise an error.
    report.copies_on_path = {"/bin/\xff/plumewise"};
    try {
        status_report_json(report);
        // Reached only when nothing was thrown; without it the test would pass on a silent
        // success.
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "path contains invalid UTF-8 characters");
    }
}

}  // namespace
}  // namespace plumewise::framework::self_install
