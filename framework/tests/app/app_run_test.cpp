/*
 * Runs a built App with whole argument lists and checks what arrives where: command output in a
 * CaptureBuffer, error text and the update notice on a pseudo-terminal that replaces standard
 * error. The AppRun fixture writes an update cache into a scratch directory, and its services
 * point the application there. Because that cache is fresh, the notice is decided without asking
 * for a release. Tests build the App, set a capture, run it and then compare both outputs.
 */
#include "plumewise/framework/app/app.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "log_capture.hpp"
#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/app/app_builder.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "stderr_redirect.hpp"
#include "update_notice_line.hpp"

namespace plumewise::framework::app {
namespace {

using fixtures::app_command;
using fixtures::path_of;

/// An installed binary whose cache already knows of release 2.0.0.
class InstalledWithNewerRelease final : public self_install::SelfInstallServices {
public:
    explicit InstalledWithNewerRelease(std::filesystem::path base) : base_(std::move(base)) {}

    std::optional<self_install::SelfInstallContext> install_context(std::string_view, std::string_view) const override {
        return self_install::SelfInstallContext{.app_name = "demo"};
    }
    self_install::InstallStateLookup load_install_state(const self_install::SelfInstallContext&) const override {
        // SelfManaged makes the notice advise the application's own update command, and base_ is
        // the directory below which "demo/update-check.json" is looked up.
        return {.outcome = self_install::InstallStateLookup::Outcome::SelfManaged, .cache_base_dir = base_};
    }

private:
    std::filesystem::path base_;
};

// A type of its own, so the test can tell that the handler's exception leaves run unchanged and
// not as some general error.
class SomeFailure : public std::runtime_error {
public:
    SomeFailure() : std::runtime_error("the command failed") {}
};

class AppRun : public ::testing::Test {
protected:
    // The cache is stamped with the current time, since an old stamp would count as stale and lead
    // to a release lookup.
    AppRun() {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
        home.write("demo/update-check.json",
                   "{\"checked_at\":" + std::to_string(now.count()) + ",\"latest\":\"2.0.0\"}");
    }

    App build(bool update_notice = true) {
        self_install::SelfInstallSettings settings = fixtures::usable_self_install();
        settings.update_notice = update_notice;
        AppBuilder builder;
        builder.with_version("demo", "1.0.0")
            .builtin_namespace(command::CommandPath::of({"cli"}))
            .self_install(settings, std::make_shared<InstalledWithNewerRelease>(home.path()))
            .command_group(path_of("tool"), spec::GroupSpec{.summary = "Tools", .category = "Main"})
            .command(path_of("tool/ok"), app_command("ok", {.summary = "Succeeds"},
                                                   [](spec::ValidatedArgs, command::RunContext& context) { context.print_line("done"); }))
            .command(path_of("tool/fail"),
                     app_command("fail", {.summary = "Fails"}, [](spec::ValidatedArgs, command::RunContext&) { throw SomeFailure(); }));
        return builder.build();
    }

    /// Runs `args` with standard error on a terminal; gives what reached the terminal.
    std::string run_on_terminal(const App& app, const std::vector<std::string>& args) {
        // Declared before the redirect and so destroyed after it: standard error is restored
        // before the terminal closes.
        Pty pty;
        StderrRedirect redirect(pty.terminal());
        try {
            app.run(args);
        } catch (...) {
            // Standard error is restored first, so that later messages don't land on the terminal.
            // The text goes into pty_text because a function that throws can't return it.
            redirect.release();
            pty_text = pty.read_available();
            throw;
        }
        redirect.release();
        return pty.read_available();
    }

    testing::ScratchDir home;
    std::string pty_text;
};

using fixtures::kDemoUpdateNotice;

TEST_F(AppRun, UpdateNoticeFollowsOnlyASuccessfulRun) {
    App app = build();
    auto capture = std::make_shared<command::CaptureBuffer>();
    app.set_capture(capture);

    EXPECT_EQ(run_on_terminal(app, {"demo", "tool", "ok"}), kDemoUpdateNotice);
    // Printing the version, or the help for a bare "demo", counts as a successful run too.
    EXPECT_EQ(run_on_terminal(app, {"demo", "--version"}), kDemoUpdateNotice);
    EXPECT_EQ(run_on_terminal(app, {"demo"}), kDemoUpdateNotice);
    // "done" and "demo 1.0.0" with their line breaks take 5 + 11 = 16 characters; the help text
    // after them is left out of the comparison.
    EXPECT_EQ(capture->take().substr(0, 16), "done\ndemo 1.0.0\n");

    EXPECT_THROW(run_on_terminal(app, {"demo", "tool", "fail"}), SomeFailure);
    // For a handler's own exception run prints nothing, neither the notice nor the error text. A
    // usage error, below, is printed with its hint and thrown as well.
    EXPECT_EQ(pty_text, "");
    EXPECT_THROW(run_on_terminal(app, {"demo", "tool", "nope"}), command::UsageError);
    EXPECT_EQ(pty_text, "error[E012]: nested command path 'tool nope' not found\n  hint: Use --help to see available commands\n");
    // Help for the self commands succeeds but brings no notice, as that is where the user goes to
    // update.
    EXPECT_EQ(run_on_terminal(app, {"demo", "cli", "self", "--help"}), "");

    App without_notice = build(false);
    without_notice.set_capture(capture);
    EXPECT_EQ(run_on_terminal(without_notice, {"demo", "tool", "ok"}), "");
}

TEST_F(AppRun, CapturedRunsPrintNothingOnStandardOutput) {
    App app = build(false);
    auto capture = std::make_shared<command::CaptureBuffer>();
    app.set_capture(capture);
    // Extra words and an unknown flag after "version" are ignored; the version is still printed.
    app.run({"demo", "version", "extra", "-x"});
    // A group named without a command prints its help, which opens with the group's summary
    // "Tools", and does not throw.
    app.run({"demo", "tool"});
    const std::string captured = capture->take();
    EXPECT_TRUE(captured.starts_with("demo 1.0.0\nTools\n\nUsage: demo tool [OPTIONS] <command>\n")) << captured;
    EXPECT_TRUE(captured.ends_with("Print version\n")) << captured;
}

TEST_F(AppRun, VersionWithoutADeclaredNameWarns) {
    App app = AppBuilder().build();
    auto capture = std::make_shared<command::CaptureBuffer>();
    app.set_capture(capture);
    LogCapture log;
    // Without with_version both name and version read "unknown". The run still succeeds and the
    // gap shows up as a logged warning.
    app.run({"tool", "version"});
    EXPECT_EQ(capture->take(), "unknown unknown\n");
    EXPECT_EQ(log.lines(), "hearthdeck::app|warning|version called but with_version() was not configured\n");
}

}  // namespace
}  // namespace plumewise::framework::app
