/*
 * Runs small /bin/sh scripts as credential commands and checks the header or the problem text that
 * comes back. The fixture builds an ApplyInput around a scratch folder, and outcome() folds the
 * two-way result into one string so that table rows compare plain text. A second test shows which
 * inputs lead to no command at all, with neither a header nor a problem.
 */
#include "plumewise/core/managed/credential_header.hpp"

#include <gtest/gtest.h>

#include "plumewise/foundation/http/web_url.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CredentialHeader : public ::testing::Test {
protected:
    ApplyInput input(std::vector<std::string> command) const {
        ApplyInput input;
        input.source = ManagedSource{*foundation::http::parse_web_url("https://managed.example/state.dsse")};
        input.credential_command = std::move(command);
        input.user_settings_dir = scratch_.path();
        // The sleeper row runs into this limit, so it costs 0.3 seconds and not 30. The scripts
        // expected to succeed must finish within it.
        input.credential_deadline = 300ms;
        return input;
    }
    static std::vector<std::string> shell(const std::string& script) { return {"/bin/sh", "-c", script}; }
    /// The header, or the problem.
    std::string outcome(std::vector<std::string> command) const {
        const RunCredential credential = obtain_credential_header(input(std::move(command)));
        // The inequality holds only when exactly one of the two is set, so both and neither each
        // fail the test.
        EXPECT_NE(credential.header.has_value(), credential.problem.has_value());
        return credential.header ? *credential.header : credential.problem.value_or("(neither)");
    }

    testing::ScratchDir scratch_;
};

TEST_F(CredentialHeader, TheFirstLineBecomesTheBearerOrTheProblemSaysWhy) {
    // The limit is inclusive: 16,384 bytes are 16 KiB and pass, while 16,385 are refused instead
    // of being cut short.
    const std::string most(16'384, 'a');
    // In the background child row, sleep inherits the output pipe and keeps it open for 5 seconds.
    // Reading to the end of output would therefore run past the 300 ms deadline, so the row passes
    // only if the command's own exit ends the wait.
    const struct {
        std::string name;
        std::vector<std::string> command;
        std::string outcome;
    } cases[] = {
        {"16 KiB pass", shell("head -c 16384 /dev/zero | tr '\\0' a"), "Bearer " + most},
        {"one byte more", shell("head -c 16385 /dev/zero | tr '\\0' a"),
         "sign-in needed: the credential command printed more than 16 KiB"},
        {"CR LF ends the token", shell("printf 'tok\\r\\nmore'"), "Bearer tok"},
        {"a leading line feed", shell("printf '\\ntok'"), "sign-in needed: the credential command printed no token"},
        {"a tab passes", shell("printf 'to\\tk'"), "Bearer to\tk"},
        {"an escape byte", shell("printf 'to\\033k'"),
         "sign-in needed: the credential command printed a line that can't be a token"},
        {"not UTF-8", shell("printf 'to\\377k'"),
         "sign-in needed: the credential command printed a line that can't be a token"},
        {"exit 3", shell("echo tok; exit 3"), "sign-in needed: the credential command exited with exit code: 3"},
        {"a sleeper", shell("sleep 30"), "sign-in needed: the credential command didn't finish within 300 milliseconds"},
        {"a background child that holds the output is not waited for", shell("sleep 5 & echo tok"), "Bearer tok"},
        {"empty", {}, "sign-in needed: the credential command is empty"},
        {"missing program", {"/no/such/helper"},
         "sign-in needed: the credential command /no/such/helper couldn't start: No such file or directory"},
        {"non-interactive runs are told so, in the settings folder",
         shell("printf '%s %s' \"$PLUMEWISE_INTERACTIVE\" \"$(pwd)\""),
         "Bearer 0 " + fs::canonical(scratch_.path()).string()},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.command), c.outcome) << c.name;
}

TEST_F(CredentialHeader, OnlyAUrlSourceWithACommandRunsIt) {
    // The script creates this file as its first act, so its absence shows that the command never
    // started.
    const fs::path marker = scratch_.path() / "ran";
    ApplyInput file_source = input(shell("touch '" + marker.string() + "'; echo tok"));
    file_source.source = ManagedSource{scratch_.path() / "state.dsse"};
    const RunCredential none = obtain_credential_header(file_source);
    EXPECT_FALSE(none.header || none.problem);
    EXPECT_FALSE(fs::exists(marker));

    ApplyInput no_command = input({});
    // An empty command and no command differ: input({}) alone holds an empty list, which is a
    // problem, while reset() leaves no command, which is neither header nor problem.
    no_command.credential_command.reset();
    const RunCredential nothing = obtain_credential_header(no_command);
    EXPECT_FALSE(nothing.header || nothing.problem);
}

}  // namespace
}  // namespace plumewise::core::managed
