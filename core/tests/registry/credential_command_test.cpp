/*
 * Runs small shell scripts as credential commands and checks the returned token, what the script
 * saw of its surroundings, and the exact error text. The fixture keeps everything in one scratch
 * folder: it writes the script there, builds the context and hands both to run_credential_command.
 * Scripts leave files behind as evidence, such as their pid or working folder, and the tests read
 * these once the call has returned. Token line parsing is also checked directly on strings,
 * without a process.
 */
#include "plumewise/core/registry/credential_command.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "credential_script.hpp"
#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::core::registry {
namespace {

namespace fs = std::filesystem;
using test::service_error_text;
using test::write_script;

class CredentialCommand : public ::testing::Test {
protected:
    CredentialCommandContext context(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        // Nothing here creates this folder. The tests rely on the run itself to make it, and one
        // of them checks that it exists afterwards.
        return {.working_dir = scratch_.path() / "config" / "plumewise", .time_limit = limit};
    }
    // Each call writes the same "helper.sh", so within one test a new body replaces the one
    // before.
    fs::path script(const std::string& body) const { return write_script(scratch_, "helper.sh", body); }
    std::string run(const fs::path& program, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return run_credential_command({program.string()}, context(limit));
    }
    /// The child recorded its pid in "pid"; true while that process is still there.
    bool child_still_running() const {
        const std::string pid = testing::read_file(scratch_.path() / "pid");
        // Signal 0 delivers nothing and only asks whether the pid exists. An exited child that
        // nobody has waited for still counts as existing, so false means it was both ended and
        // reaped.
        return ::kill(std::stoi(pid), 0) == 0;
    }

    testing::ScratchDir scratch_;
};

TEST_F(CredentialCommand, TheFirstLineIsTheTokenWithoutItsLineEnd) {
    // Only carriage returns and the newline are cut from the end: "tok\r\r\n" loses both returns,
    // while the tab before "\n" in the third case stays.
    const struct {
        std::string output;
        std::string token;
    } cases[] = {
        {"secret-token\r\n", "secret-token"},
        {"secret-token", "secret-token"},
        {"  inner blanks kept\t\nsecond line\n", "  inner blanks kept\t"},
        {"tok\r\r\n", "tok"},
    };
    for (const auto& [output, token] : cases) {
        EXPECT_EQ(std::get<std::string>(take_token_line(output)), token) << output;
    }
    const struct {
        std::string output;
        TokenLineProblem problem;
    } refused[] = {
        {"", TokenLineProblem::NoToken},
        {"\nsecond-line-token\n", TokenLineProblem::NoToken},
        {" \t\f\r\n", TokenLineProblem::NoToken},
        {"\xff\xfe\n", TokenLineProblem::NotUtf8},
    };
    // An empty first line is not skipped in favour of the second, and a line of nothing but blanks
    // counts as no token. std::get throws if a token came back instead, which fails the test too.
    for (const auto& [output, problem] : refused) {
        EXPECT_EQ(std::get<TokenLineProblem>(take_token_line(output)), problem) << output;
    }
}

TEST_F(CredentialCommand, RunsTheProgramWithoutATerminalInTheConfigFolder) {
    // "$0" is the script's own path, so the evidence files land beside it and not in the working
    // folder. cat returns only at end of input, so a standard input left open would hold the
    // script until the time limit.
    const fs::path helper = script(
        "pwd > \"$0.cwd\"\n"
        "printf '%s' \"$PLUMEWISE_INTERACTIVE\" > \"$0.interactive\"\n"
        "cat > \"$0.stdin\"\n"
        "echo 'not shown' >&2\n"
        "printf 'tok-1\\r\\n'\n");
    EXPECT_EQ(run(helper), "tok-1");
    EXPECT_EQ(testing::read_file(helper.string() + ".cwd"), context().working_dir.string() + "\n");
    EXPECT_TRUE(fs::is_directory(context().working_dir));
    EXPECT_EQ(testing::read_file(helper.string() + ".interactive"), "0");
    EXPECT_EQ(testing::read_file(helper.string() + ".stdin"), "");
}

TEST_F(CredentialCommand, AcceptsSixteenKibibytesAndStopsTheCommandAtOneByteMore) {
    // The token line, then padding up to the exact size.
    const fs::path exact = write_script(scratch_, "exact.sh", "printf 'tok\\n'; head -c 16380 /dev/zero | tr '\\0' x\n");
    // "tok\n" is 4 bytes, and 4 + 16380 = 16384, exactly 16 KiB, which is still accepted.
    EXPECT_EQ(run(exact), "tok");

    // Here 4 + 16381 = 16385 bytes. The sleep keeps the script alive after the excess byte, so a
    // caller that merely waited for its exit would take 30 seconds.
    const fs::path chatty = write_script(scratch_, "chatty.sh",
                                         "echo $$ > \"$(dirname \"$0\")/pid\"\n"
                                         "printf 'tok\\n'; head -c 16381 /dev/zero | tr '\\0' x\nsleep 30\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(service_error_text([&] { run(chatty); }),
              "Credential command '" + chatty.string() + "' printed more than 16 KiB; it must print only the token");
    // Ten seconds is also the time limit of this run, so staying below it shows that the size
    // ended the command and not the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(child_still_running());
}

TEST_F(CredentialCommand, ACommandThatRunsTooLongIsStopped) {
    const fs::path slow = script("echo $$ > \"$(dirname \"$0\")/pid\"\nsleep 30\necho late\n");
    EXPECT_EQ(service_error_text([&] { run(slow, std::chrono::seconds(1)); }),
              "Credential command '" + slow.string() + "' did not finish within 1s and was stopped");
    EXPECT_FALSE(child_still_running());
}

TEST_F(CredentialCommand, FailuresNameTheProgramAndTheProblem) {
    // In the first case a usable token is printed, but the nonzero exit code still makes the run
    // fail.
    const struct {
        std::string body;
        std::string problem;
    } cases[] = {
        {"echo tok\nexit 1\n", "failed (exit code: 1)"},
        {"echo\necho second-line-token\n", "printed no token"},
        {"printf '\\377\\376\\n'\n", "printed a token that is not valid UTF-8"},
    };
    for (const auto& [body, problem] : cases) {
        const fs::path helper = script(body);
        EXPECT_EQ(service_error_text([&] { run(helper); }), "Credential command '" + helper.string() + "' " + problem)
            << body;
    }

    const std::string missing = service_error_text([&] {
        run_credential_command({"plumewise-no-such-helper"}, context());
    });
    EXPECT_TRUE(missing.starts_with("Credential command 'plumewise-no-such-helper' could not be started: "))
        << missing;

    EXPECT_EQ(service_error_text([&] { run_credential_command({}, context()); }),
              "Configuration error: Credential command is empty; set command = [\"program\", \"arg\", ...]");

    // The configuration folder cannot be made below a file.
    CredentialCommandContext below_a_file = context();
    // "blocker" is a regular file, so no folder can be made beneath it. The helper itself would
    // succeed, which leaves the folder as the only cause of failure.
    below_a_file.working_dir = scratch_.write("blocker", "a file") / "plumewise";
    const fs::path helper = script("echo tok\n");
    const std::string blocked = service_error_text([&] { run_credential_command({helper.string()}, below_a_file); });
    EXPECT_TRUE(blocked.starts_with("Credential command '" + helper.string() + "' could not run: cannot create "))
        << blocked;
}

TEST_F(CredentialCommand, ItsFolderIsTheProductConfigFolder) {
    const testing::ScopedEnv xdg("XDG_CONFIG_HOME", scratch_.path().string());
    EXPECT_EQ(credential_command_config_dir().working_dir, scratch_.path() / "plumewise");
    EXPECT_EQ(credential_command_config_dir().time_limit, std::chrono::seconds(30));

    // HOME is cleared as well as XDG_CONFIG_HOME. With neither set, the lookup must end in a
    // configuration error.
    const testing::ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    const testing::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(service_error_text([] { credential_command_config_dir(); }),
              "Configuration error: Cannot run a credential command: Plumewise's config directory is unknown on "
              "this platform");
}

}  // namespace
}  // namespace plumewise::core::registry
