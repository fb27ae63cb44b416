/*
 * Registers three small commands with an app and runs two of them, checking that a body gets the
 * shared context only when its declaration uses the service, and that the gate runs only then.
 * Each run goes from the arguments to make_body and on to the body it returns, whose line lands in
 * the captured output. The gate's command name is process-wide state, so the test resets it before
 * the first run.
 */
#include "plumewise/cli/registration/command_registration.hpp"

#include <gtest/gtest.h>

#include "../stream_capture.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/spec/validated_args.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/managed/managed_gate.hpp"

namespace plumewise::cli::registration {
namespace {

using framework::command::CommandPath;

// A body that prints its argument, and records whether it saw the shared context.
CommandDeclaration printing_command(CommandPath path, bool uses_service, bool& saw_context) {
    // `saw_context` is captured by reference and written when a body is built, so the flag must
    // outlive the app that holds this declaration.
    return CommandDeclaration{
        .path = std::move(path),
        .spec = framework::spec::CommandSpec{.summary = "Print the name",
                                             .args = {framework::spec::ArgSpec{.name = "name",
                                                                               .kind = framework::spec::ArgKind::Positional,
                                                                               .cardinality = framework::spec::Cardinality::Required,
                                                                               .help = "What to print"}}},
        .uses_service = uses_service,
        .make_body =
            [&saw_context](const framework::spec::ValidatedArgs& args, framework::command::RunContext&,
                           const std::shared_ptr<context::CliContext>& context) -> CommandBody {
            saw_context = context != nullptr;
            const framework::spec::ArgValue* name = args.get("name");
            // The text is copied out while the body is built, so the closure needs neither `args`
            // nor the context when it runs; a missing name gives an empty string.
            return [text = name != nullptr ? framework::spec::to_text(*name) : std::string()] { output::print_line("[OK] " + text); };
        },
    };
}

TEST(CommandRegistration, HandlersBuildTheBodyAndRunItThroughTheScope) {
    const auto context = std::make_shared<context::CliContext>();
    bool skill_saw_context = false;
    bool repo_saw_context = false;
    framework::app::AppBuilder builder;
    builder.with_version("plumewise", "0.0.0")
        .command_group(CommandPath::of({"skill"}), framework::spec::GroupSpec{.summary = "Skills"})
        .command_group(CommandPath::of({"repo"}), framework::spec::GroupSpec{.summary = "Repositories"})
        .command_group(CommandPath::of({"server"}), framework::spec::GroupSpec{.summary = "Servers"});
    register_command(builder, printing_command(CommandPath::of({"skill", "show"}), true, skill_saw_context), context);
    register_command(builder, printing_command(CommandPath::of({"repo", "show"}), false, repo_saw_context), context);
    register_command(builder, printing_command(CommandPath::of({"server", "serve"}), false, repo_saw_context), context);
    const framework::app::App app = builder.build();

    testing::StreamCapture streams;
    core::managed::set_gate_command_name("");
    // The ungated command goes first: after `skill show` the recorded name is no longer empty, and
    // the check below could not tell whether this run had touched it.
    app.run({"plumewise", "repo", "show", "first"});
    EXPECT_EQ(core::managed::gate_command_name(), "");  // ungated: the gate never ran
    app.run({"plumewise", "skill", "show", "second"});
    EXPECT_EQ(core::managed::gate_command_name(), "skill show");
    EXPECT_EQ(streams.out(), "[OK] first\n[OK] second\n");
    EXPECT_TRUE(skill_saw_context);
    EXPECT_FALSE(repo_saw_context);

    // Registry keys join the path with a slash, the gate name joins it with a space, and the id is
    // the last part alone, so two commands can both have the id `show`.
    EXPECT_TRUE(app.registry().get_command("skill/show")->expose_mcp);
    EXPECT_TRUE(app.registry().get_command("repo/show")->expose_mcp);
    EXPECT_FALSE(app.registry().get_command("server/serve")->expose_mcp);
    EXPECT_EQ(app.registry().get_command("skill/show")->id, "show");
}

}  // namespace
}  // namespace plumewise::cli::registration
