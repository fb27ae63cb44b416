// Long fetches show a transient line on a terminal's standard error, and nothing anywhere else:
// every run here is compared with the same run under PLUMEWISE_NO_PROGRESS.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/pty_run.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// A shown step: the line erased and written over, up to the step text's closing ellipsis.
const std::regex kShownStep("\r\x1b\\[K[^\r\n]*?\xE2\x80\xA6");
// Carriage return, then the terminal sequence that clears to the end of the line. kShownStep
// starts with the same four bytes, and split_steps cuts them off by this length, so the two must
// change together.
constexpr std::string_view kErase = "\r\x1b[K";

struct Command {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> shown;  ///< the step lines a terminal shows, in order
};

// Serves three one-commit repositories from a local git daemon and runs the program against them.
// Each run gets a new home, so nothing fetched or installed by an earlier run can make a later one
// skip a step.
class FetchProgress : public ::testing::Test {
protected:
    FetchProgress() {
        repos_.create("big").commit({{"SKILL.md", skill_md("big")}});
        repos_.create("small").commit({{"SKILL.md", skill_md("small")}});
        repos_.create("solo").commit({{"SKILL.md", skill_md("solo")}});
        daemon_ = std::make_unique<testing::GitDaemon>(repos_);
    }

    std::string url(const std::string& name) const { return daemon_->url(name); }

    /// A new home whose project declares two git skills.
    std::unique_ptr<testing::ScratchHome> fresh_home() const {
        auto home = std::make_unique<testing::ScratchHome>();
        fs::create_directories(project(*home));
        // The unnamed stream closes at the end of this statement, so the manifest is complete on
        // disk before any program reads it.
        std::ofstream(project(*home) / "skill-project.toml")
            << "[tool.plumewise]\nskills_directory = \"skills\"\n\n"
            << "[dependencies.big]\norigin = { type = \"git\", url = \"" << url("big") << "\" }\n\n"
            << "[dependencies.small]\norigin = { type = \"git\", url = \"" << url("small") << "\" }\n";
        return home;
    }
    static fs::path project(const testing::ScratchHome& home) { return home.home() / "proj"; }

    /// A fresh home, and the program with `args` to run in its project.
    struct Prepared {
        // Owned here so that the home outlives the run: callers keep the Prepared until the
        // program has ended and its files have been read.
        std::unique_ptr<testing::ScratchHome> home;
        testing::Environment env;
        std::vector<std::string> argv;
    };
    Prepared prepared(const std::vector<std::string>& args, bool no_progress) const {
        Prepared run{.home = fresh_home(), .env = {}, .argv = {plumewise_binary()}};
        run.env = run.home->environment();
        // The only difference between the two runs of a pair, so a difference in their output
        // comes from the progress lines.
        if (no_progress) run.env["PLUMEWISE_NO_PROGRESS"] = "1";
        run.argv.insert(run.argv.end(), args.begin(), args.end());
        return run;
    }

    // Gives the program a pseudo-terminal and returns what it wrote there as one screen text, with
    // steps and ordinary output interleaved.
    testing::PtyResult on_terminal(const std::vector<std::string>& args, bool no_progress) const {
        const Prepared run = prepared(args, no_progress);
        return testing::run_in_pty({.argv = run.argv, .env = run.env, .cwd = project(*run.home)});
    }

    // The same run without a terminal, which keeps standard output and standard error apart.
    testing::ProgramResult piped(const std::vector<std::string>& args, bool no_progress) const {
        const Prepared run = prepared(args, no_progress);
        return testing::run_program({.argv = run.argv, .env = run.env, .cwd = project(*run.home)});
    }

    // Built on each call because the expected lines contain the daemon's URLs, known only once it
    // runs. Each must end in the ellipsis, whose UTF-8 bytes are where kShownStep stops matching.
    std::vector<Command> commands() const {
        const std::string fetching_solo = "Fetching solo (" + url("solo") + ")\u2026";
        return {
            // Once to learn the skill's id, once to install it.
            {"skill add", {"skill", "add", url("solo"), "--no-reindex"}, {fetching_solo, fetching_solo}},
            {"project install",
             {"project", "install", "--no-reindex"},
             {"Fetching 1/2 big (" + url("big") + ")\u2026", "Fetching 2/2 small (" + url("small") + ")\u2026"}},
        };
    }

private:
    // Declared before the daemon, which is built from it, so that the daemon is destroyed first.
    testing::GitRepos repos_;
    std::unique_ptr<testing::GitDaemon> daemon_;
};

/// A terminal's screen cut into the step lines it showed and everything else.
struct Screen {
    std::vector<std::string> steps;
    std::string rest;  ///< without the step lines and their erasing
};

// Walks the matches of kShownStep, collects their text and joins what lies between them. With E
// for the erase sequence, "A E Fetching… E B" (without the spaces) gives the step "Fetching…" and
// the rest "AEB", which the last loop turns into "AB".
Screen split_steps(const std::string& screen) {
    Screen split;
    std::size_t from = 0;
    for (auto match = std::sregex_iterator(screen.begin(), screen.end(), kShownStep); match != std::sregex_iterator();
         ++match) {
        split.steps.push_back(match->str().substr(kErase.size()));
        const std::size_t end = match->position() + match->length();
        // After a step comes either the next step, which starts with the same sequence, or a bare
        // erase. Anything else would leave step text on the screen beside later output.
        EXPECT_EQ(screen.substr(end, kErase.size()), kErase) << "a step line is erased before anything else";
        split.rest += screen.substr(from, match->position() - from);
        from = end;
    }
    split.rest += screen.substr(from);
    // Searching from the start again is enough, as each removal shortens the text until no erase
    // sequence is left.
    for (std::size_t at; (at = split.rest.find(kErase)) != std::string::npos;) split.rest.erase(at, kErase.size());
    return split;
}

TEST_F(FetchProgress, ATerminalShowsEachFetchUntilItEnds) {
    for (const Command& command : commands()) {
        SCOPED_TRACE(command.name);
        const testing::PtyResult shown = on_terminal(command.args, false);
        ASSERT_EQ(shown.exit_code, 0) << shown.screen;
        const Screen split = split_steps(shown.screen);
        EXPECT_EQ(split.steps, command.shown) << shown.screen;
        // Once the steps and their erasing are taken out, the screen must be byte for byte that of
        // a run without progress.
        EXPECT_EQ(split.rest, on_terminal(command.args, true).screen);

        // With standard output in a file, the steps still show: they are on standard error.
        Prepared redirected = prepared(command.args, false);
        const fs::path out = redirected.home->home() / "out.txt";
        redirected.env["OUT"] = out.string();
        // The word after the script becomes $0, and the program with its arguments becomes "$@".
        // The output path travels in OUT, so it needs no quoting of its own, and exec makes the
        // program's exit status the one seen here.
        redirected.argv.insert(redirected.argv.begin(), {"/bin/bash", "-c", "exec \"$@\" >\"$OUT\"", "bash"});
        const testing::PtyResult on_error = testing::run_in_pty(
            {.argv = redirected.argv, .env = redirected.env, .cwd = project(*redirected.home)});
        ASSERT_EQ(on_error.exit_code, 0) << on_error.screen;
        EXPECT_EQ(split_steps(on_error.screen).steps, command.shown) << on_error.screen;
        // The file must hold just what a piped run prints, so no step text went to standard
        // output.
        EXPECT_EQ(testing::read_file(out), piped(command.args, true).out);
    }
}

TEST_F(FetchProgress, NothingIsShownInJsonModeWithTheVariableOrWhenPiped) {
    for (const Command& command : commands()) {
        SCOPED_TRACE(command.name);
        std::vector<std::string> json = command.args;
        json.push_back("--json");
        // JSON mode without the variable, then the plain command with it: either one alone must
        // silence the steps.
        for (const auto& [args, no_progress] : {std::pair{json, false}, std::pair{command.args, true}}) {
            const testing::PtyResult quiet = on_terminal(args, no_progress);
            EXPECT_EQ(quiet.exit_code, 0) << quiet.screen;
            // Wider than a search for kErase: no escape sequence of this family may appear,
            // colours included.
            EXPECT_EQ(quiet.screen.find("\x1b["), std::string::npos) << quiet.screen;
        }
        const testing::ProgramResult plain = piped(command.args, false);
        const testing::ProgramResult without = piped(command.args, true);
        EXPECT_EQ(plain.exit_code, 0) << plain.err;
        EXPECT_EQ(plain.out, without.out);
        EXPECT_EQ(plain.err, without.err);
        // Equal output alone would also hold if both piped runs printed the steps, so their
        // absence is checked directly.
        EXPECT_EQ(plain.err.find("Fetching"), std::string::npos) << plain.err;
    }
}

}  // namespace
}  // namespace plumewise::e2e
