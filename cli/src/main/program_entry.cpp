/*
 * Runs one invocation from raw arguments to exit. Start-up answers moved commands, sets up logging
 * and output, builds the app, adjusts the arguments against its registry and derives the run
 * flags. The run then yields an exception or captured text, which goes to the run-end code
 * together with the flags. Failures while building the app exit with status 1 at once, while those
 * inside the run are stored and reported at the end.
 */
#include "plumewise/cli/main/program_entry.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "main/command_tree.hpp"
#include "plumewise/agents/sdk/mcp_config/mcp_deploy.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/run_end/finish_run.hpp"
#include "plumewise/cli/registration/command_registry_snapshot.hpp"
#include "plumewise/cli/main/start_up_arguments.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/output/progress_line.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/output/step_progress.hpp"
#include "plumewise/foundation/platform/heap_growth.hpp"
#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/replaced_binaries.hpp"
#include "plumewise/version.hpp"

namespace plumewise::cli::main {

namespace {

// Writes straight to standard error, as there is no app yet to report through. exit_process must
// not return, because this function is marked noreturn and build_app has no return after its
// handlers.
[[noreturn]] void fail_start_up(std::string_view stage, std::string_view message) {
    output::write_stderr_line(std::string(stage) + ": " + std::string(message));
    run_end::exit_process(1);
}

framework::app::App build_app(const std::shared_ptr<context::CliContext>& context, const std::vector<std::string>& args,
                        const ProgramBuild& build) {
    framework::app::AppBuilder builder;
    builder.with_version(std::string(kProgramName), std::string(build.version));
    builder.mcp_deployer(std::make_shared<agents::sdk::mcp_config::McpConfigDeployer>());
    // Declaring and building are caught separately so that the message tells which of the two
    // stages failed.
    try {
        build_command_tree(builder, context, args, build.release_public_key);
    } catch (const std::exception& error) {
        fail_start_up("Error building app", error.what());
    }
    try {
        return builder.build();
    } catch (const std::exception& error) {
        fail_start_up("Error initialising app", error.what());
    }
}

// A binary that an update moved aside while it ran is deleted once it no longer runs.
void remove_replaced_binaries() {
    try {
        framework::self_install::remove_replaced_binaries(framework::self_install::running_executable_path());
    } catch (const std::exception&) {
        // Without the executable's path there is nothing to clean up.
    }
}

struct RunResult {
    // Null when the run ended without throwing.
    std::exception_ptr error;
    // Stays empty outside JSON mode, where output is not captured.
    std::string captured;
};

RunResult run_app(const framework::app::App& app, const std::vector<std::string>& args, const run_end::RunModeFlags& flags) {
    RunResult result;
    if (!flags.json_mode) {
        try {
            app.run(args);
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    }
    // In JSON mode everything the handler and the body print lands in one buffer, which the
    // boundary turns into the run's one document.
    const auto buffer = std::make_shared<framework::command::CaptureBuffer>();
    try {
        // The scope has to end before the buffer is taken below. It is destroyed when the try
        // block is left, normally or by an exception, so text printed before a failure is kept
        // too.
        const output::OutputScope scope(buffer);
        app.run(args);
    } catch (...) {
        result.error = std::current_exception();
    }
    result.captured = buffer->take();
    return result;
}

}  // namespace

void run_main(int argc, char** argv, const ProgramBuild& build) {
    foundation::platform::grow_heaps_in_large_steps();
    // Output to a closed pipe is ignored, as every other failed write is.
    std::signal(SIGPIPE, SIG_IGN);
    // The worker threads start with the first task posted to them, not here.
    async_main(std::vector<std::string>(argv, argv + argc), build);
}

void async_main(std::vector<std::string> args, const ProgramBuild& build) {
    // Comes before any other set-up, so an old spelling is answered without building the app.
    if (const std::optional<std::string> moved = moved_skill_command_message(args)) {
        output::write_stderr_line(*moved);
        run_end::exit_process(1);
    }
    // Scans the raw arguments, because logging is needed before the app that parses them exists.
    core::logging::init_logging(verbose_requested(args));
    output::set_process_machine_output(is_mcp_serve_run(args));
    remove_replaced_binaries();

    const auto context = std::make_shared<context::CliContext>();
    const framework::app::App app = build_app(context, args, build);
    context->set_doctor_checks(app.doctor_checks());
    // Needs the registry to know which options take numbers, so it cannot run before the app is
    // built, and it must precede app.run, which parses the rewritten list.
    join_negative_numbers(args, app.registry());
    registration::set_command_registry_snapshot(app.shared_registry());

    const run_end::RunModeFlags flags = derive_run_mode_flags(args);
    // The terminal and the environment are queried here and passed in, so the decision itself
    // depends on its parameters alone.
    if (shows_step_progress(args, flags, ::isatty(STDERR_FILENO) == 1, output::no_progress_variable_set())) {
        core::output::set_step_reporter(std::make_shared<output::TerminalProgressLine>(stderr));
    }
    const RunResult result = run_app(app, args, flags);
    run_end::finish_run(result.error, result.captured, flags);
}

}  // namespace plumewise::cli::main
