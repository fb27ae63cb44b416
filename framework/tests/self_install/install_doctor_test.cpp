/*
 * Runs a built demo program as a child process in a scratch home and compares what its doctor
 * command says about its own installation. A test copies the program into that home, may install
 * it, and then changes PATH, the files or the receipt between doctor runs. The JSON report is
 * reduced to the findings whose id starts with install. and keyed by that id, so one check can be
 * compared by severity, message and remediation at once. The cases of the second test share one
 * home and one environment and build on each other, so their order matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;

struct Finding {
    std::string severity;
    std::string message;
    std::string remediation;  ///< empty when there is none

    // Compares the three strings exactly, so a changed word in a message or remediation fails a
    // test.
    bool operator==(const Finding&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure output;
// without it a mismatch would print the raw bytes of the struct.
void PrintTo(const Finding& finding, std::ostream* out) {
    *out << finding.severity << " \"" << finding.message << "\" \"" << finding.remediation << "\"";
}

// The framework's example application with the `self` commands, installed or not in a scratch
// home; its built-in doctor runs the install checks.
class InstallDoctorTest : public ::testing::Test {
protected:
    InstallDoctorTest() {
        fs::create_directories(download().parent_path());
        fs::copy_file(testing::built_program("framework_demo"), download());
        env_ = home_.environment();
        // The install folder is left out on purpose: the "off PATH" case needs it missing, and
        // later cases put it in themselves.
        env_["PATH"] = "/usr/bin:/bin";
        env_["CI"] = "1";
        env_["DEMO_INSTALL_ALLOW_SUDO"] = "1";
        // A loopback address, so a request to the release source would stay on this machine.
        env_["DEMO_SELF_INSTALL_URL"] = "http://127.0.0.1:9";
        // A value inherited from the developer's shell could move the install folder, while bin()
        // assumes .local/bin below the scratch home.
        env_.erase("XDG_BIN_HOME");
    }

    fs::path download() const { return home_.home() / "download/demo"; }
    fs::path bin() const { return home_.home() / ".local/bin"; }
    fs::path binary() const { return bin() / "demo"; }
    fs::path receipt() const { return home_.data_home() / "demo/install-receipt.json"; }

    // Puts the program path in front of args as argv[0], so callers pass just the arguments. The
    // child sees env_ as it is at the time of the call, which is how a change of PATH reaches it.
    testing::ProgramResult run(const fs::path& program, std::vector<std::string> args) const {
        args.insert(args.begin(), program.string());
        return testing::run_program({.argv = std::move(args), .env = env_, .cwd = home_.home()});
    }
    // Returns void because ASSERT_EQ needs that. A failed assertion leaves this helper but does
    // not end the test that called it.
    void install() const {
        const auto installed = run(download(), {"cli", "self", "install"});
        ASSERT_EQ(installed.exit_code, 0) << installed.err;
    }
    // Works once per folder in a test: copy_file throws when the target already exists. The copy
    // keeps the name demo, so it competes with the installed binary once its folder is on PATH.
    fs::path copy_to(const std::string& folder) const {
        fs::create_directories(home_.home() / folder);
        fs::copy_file(download(), home_.home() / folder / "demo");
        return home_.home() / folder / "demo";
    }

    // The install checks' findings of one doctor run, by check id.
    std::map<std::string, Finding> doctor(const fs::path& program) const {
        const auto result = run(program, {"cli", "doctor", "--json"});
        // The doctor must exit with 0 even when it reports warnings; several cases below expect a
        // warning and still pass through here.
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::map<std::string, Finding> findings;
        const nlohmann::json report = nlohmann::json::parse(result.out);
        for (const auto& finding : report["findings"]) {
            const std::string id = finding["check_id"];
            // The doctor may report other checks too; they are dropped here, so findings.size()
            // counts install checks alone.
            if (!id.starts_with("install.")) continue;
            // A null remediation becomes an empty string, which is what the expected values use.
            // Should an id occur twice, the later finding replaces the earlier one.
            findings[id] = {finding["severity"], finding["message"],
                            finding["remediation"].is_null() ? "" : finding["remediation"].get<std::string>()};
        }
        return findings;
    }

    testing::ScratchHome home_;
    testing::Environment env_;
};

TEST_F(InstallDoctorTest, WithoutAnInstallTheChecksHaveNothingToJudge) {
    const std::map<std::string, Finding> findings = doctor(download());
    // Pins the number of install checks, so a new one has to be added to this test. The lookups
    // below use at(), which throws if a check did not report.
    EXPECT_EQ(findings.size(), 4u);
    EXPECT_EQ(findings.at("install.on_path"), (Finding{"skipped", "not installed with self install", ""}));
    EXPECT_EQ(findings.at("install.shadowed"), (Finding{"skipped", "demo is not on PATH", ""}));
    EXPECT_EQ(findings.at("install.receipt"),
              (Finding{"skipped", "no install receipt; not installed with self install", ""}));
    EXPECT_EQ(findings.at("install.stale_files"), (Finding{"ok", "no leftover files", ""}));

    // The folder .cargo/bin is not on PATH and no receipt exists, yet both checks are ok: the
    // location of the running program is enough to attribute it to cargo.
    const std::map<std::string, Finding> cargo = doctor(copy_to(".cargo/bin"));
    EXPECT_EQ(cargo.at("install.on_path"), (Finding{"ok", "installed with cargo", ""}));
    EXPECT_EQ(cargo.at("install.receipt"), (Finding{"ok", "installed with cargo", ""}));
}

TEST_F(InstallDoctorTest, AnInstallIsJudgedByItsPathItsReceiptAndItsLeftovers) {
    install();
    const std::string other = copy_to("other").string();
    // This copy exists from the start but is not counted until a later case appends its folder to
    // PATH.
    copy_to("third");
    const std::string dir = bin().string();
    const std::string path = binary().string();
    // The function arrange runs just before the doctor, and what it changes stays in force for the
    // cases that follow.
    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::string check;
        Finding finding;
    };
    // An empty arrange reuses the state left by the case before it: "one copy" relies on the PATH
    // set by "on PATH". Likewise "used first of two" sets PATH to the install folder and other,
    // and the next case appends third, so the count of other copies goes from 1 to 2.
    const std::vector<Case> cases = {
        {"off PATH", [] {}, "install.on_path",
         {"warning", dir + " is not on PATH",
          "open a new terminal; if it is still missing, run `demo cli self install` to add " + dir +
              " to the user Path"}},
        {"recorded", [] {}, "install.receipt", {"ok", "demo 1.2.3 installed at " + path, ""}},
        {"on PATH", [&] { env_["PATH"] = dir + ":/usr/bin:/bin"; }, "install.on_path", {"ok", dir + " is on PATH", ""}},
        {"one copy", [] {}, "install.shadowed", {"ok", path + " is used", ""}},
        {"shadowed", [&] { env_["PATH"] = home_.home().string() + "/other:" + dir; }, "install.shadowed",
         {"warning", "`demo` resolves to " + other + ", not " + path,
          "remove the other copy at " + other + " or move " + dir + " earlier on PATH"}},
        {"used first of two", [&] { env_["PATH"] = dir + ":" + home_.home().string() + "/other"; }, "install.shadowed",
         {"ok", path + " is used first; 1 other copies later on PATH", ""}},
        {"used first of three", [&] { env_["PATH"] += ":" + home_.home().string() + "/third"; }, "install.shadowed",
         {"ok", path + " is used first; 2 other copies later on PATH", ""}},
        {"leftovers",
         [&] {
             // An id above any the system hands out: no process has it.
             std::ofstream(bin() / ".demo-update.2147483646") << "";
             // The expected message lists the update file before this one, so the order of the
             // names is part of the check.
             std::ofstream(bin() / "demo.old") << "";
         },
         "install.stale_files",
         {"warning", "leftover install files: " + dir + "/.demo-update.2147483646, " + dir + "/demo.old",
          "delete them; no running program needs them (on Windows, close running copies first)"}},
        {"binary gone",
         [&] {
             // Edits the real receipt and changes one field, so it still parses and the check gets
             // as far as looking for the binary.
             nlohmann::json edited = nlohmann::json::parse(testing::read_file(receipt()));
             // No file of this name is ever created; the installed binary itself stays, since it
             // has to run the doctor.
             edited["binary_path"] = dir + "/gone";
             std::ofstream(receipt()) << edited.dump(2);
         },
         "install.receipt",
         {"warning", "the receipt records " + dir + "/gone, which no longer exists",
          "run `demo cli self install` to reinstall, or `demo cli self uninstall` to clean up"}},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(doctor(binary()).at(c.check), c.finding) << c.what;
    }

    // Replaces the receipt with JSON that ends too early. This comes after the table because the
    // receipt cases need a readable one.
    std::ofstream(receipt()) << "{";
    const Finding corrupt = doctor(binary()).at("install.receipt");
    EXPECT_EQ(corrupt.severity, "warning");
    // Compares just the beginning, because the rest of the message is the detail of the parse
    // error.
    EXPECT_THAT(corrupt.message, ::testing::StartsWith("install receipt is unreadable: install receipt " +
                                                       receipt().string() + " is not valid: "));
    EXPECT_EQ(corrupt.remediation, "run `demo cli self install --force` to rewrite it");
}

}  // namespace
}  // namespace plumewise::framework::self_install
