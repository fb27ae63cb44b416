/*
 * Declares the five `optimization` commands: run, resume, status, inspect and export. Each has a
 * function that builds its spec, and declare_commands pairs that spec with a reader for the
 * arguments and a body that takes what the reader returns. The specs go through optimization_spec,
 * which keeps their shared shape in one place.
 */
#include "commands/optimization/declarations.hpp"

#include <string>

#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::optimization {

namespace {

using namespace declaration;
using framework::command::CommandPath;
using framework::spec::CommandSpec;

// Takes everything by value and moves it on, so the callers can pass temporaries without copies.
// The third argument of command_spec is left unset for the whole group; a command that needs it
// has to call command_spec directly or extend this helper.
CommandSpec optimization_spec(std::string summary, std::string syntax, std::uint32_t help_order,
                              std::vector<std::string> examples, std::vector<ArgSpec> args) {
    return command_spec(std::move(summary), std::move(syntax), std::nullopt, help_order, std::move(examples),
                        std::move(args));
}

// Only the config file is mandatory. The out-dir and resume options carry no default in the spec,
// so the reader can see whether the user gave them, which matters for out-dir because it overrides
// a value in the config file.
CommandSpec run_spec() {
    return optimization_spec(
        "Run skill optimization from a config file",
        "optimization run --config <path> [--out-dir <dir>] [--resume <run-dir>]", 10,
        {"plumewise optimization run --config ./optimize.toml"},
        {text_option("config", "Path to optimize config file", Cardinality::Required),
         text_option("out-dir", "Override the out_dir from the config file"),
         text_option("resume", "Resume from this run directory instead of starting fresh"),
         flag("no-isolation",
              "Score in a shared workspace against the ambient agent environment (disables per-case scoring "
              "isolation)")});
}

// Takes the run directory as its only argument and no config option, unlike `optimization run
// --resume`, whose spec still demands --config.
CommandSpec resume_spec() {
    return optimization_spec("Resume an interrupted optimization run", "optimization resume <run-dir>", 20,
                             {"plumewise optimization resume ./optimize-runs/run-1"},
                             {positional("run-dir", "Path to the run directory to resume")});
}

// The flag is built as a local first because flag() gives an argument with its usual settings and
// one of them has to be changed before it joins the list.
CommandSpec status_spec() {
    // A tool call must answer: watching renders until interrupted, so tools get one rendering.
    ArgSpec watch = flag("watch", "Poll and re-render every ~2 seconds");
    // Affects tool input only: the flag stays in the spec, so it remains available on the command
    // line.
    watch.tool_input = false;
    return optimization_spec("Show the status of a training run", "optimization status <run-dir> [--watch]", 30,
                             {"plumewise optimization status ./optimize-runs/run-1",
                              "plumewise optimization status ./optimize-runs/run-1 --watch"},
                             {positional("run-dir", "Path to the run directory"),
                              std::move(watch)});
}

// The step has no default and must be given; counting starts at 0, so `--step 3` names the fourth
// step. The show option accepts just the five listed words and falls back to `all`, so leaving it
// out shows everything.
CommandSpec inspect_spec() {
    return optimization_spec(
        "Inspect per-step artifacts from a training run",
        "optimization inspect <run-dir> --step <n> [--show <mode>]", 40,
        {"plumewise optimization inspect ./optimize-runs/run-1 --step 3",
         "plumewise optimization inspect ./optimize-runs/run-1 --step 3 --show diffs"},
        {positional("run-dir", "Path to the run directory"),
         // The step is kept in 32 bits: a larger number is refused, never cut down to another step's.
         u32_option("step", "Step number to inspect (0-based, matching `optimization status`)", Cardinality::Required),
         ArgSpec{.name = "show",
                 .value_type = ValueType::enumeration({"patches", "diffs", "gate", "skips", "all"}),
                 .default_value = framework::spec::ArgValue::choice("all"),
                 .help = "What to show: patches, diffs, gate, skips, or all"}});
}

// The destination is required and has no default, so the user has to say where the document goes.
// It is a named option, which keeps it from being confused with the positional run directory.
CommandSpec export_spec() {
    return optimization_spec("Export the best skill document from a completed run",
                             "optimization export <run-dir> --out <path>", 50,
                             {"plumewise optimization export ./optimize-runs/run-1 --out ./SKILL.md"},
                             {positional("run-dir", "Path to the run directory"),
                              text_option("out", "Destination path for the exported skill document",
                                          Cardinality::Required)});
}

}  // namespace

// Registers the five commands in one call with one shared context. A new command needs a spec, a
// reader and a body here, and the word given to path() has to match the syntax text of its spec,
// which is written by hand.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    // Puts the group word in front, so `run` becomes the path `optimization run` and the group
    // name is spelled once for all the declarations.
    const auto path = [](std::string_view word) { return CommandPath::of({"optimization", word}); };
    register_commands(
        builder,
        {registration::CommandDeclaration{.path = path("run"),
                                          .spec = run_spec(),
                                          .make_body = bind_body(read_optimization_run_options, optimization_run_command)},
         registration::CommandDeclaration{.path = path("resume"),
                                          .spec = resume_spec(),
                                          .make_body = bind_body(read_optimization_resume_run_dir, optimization_resume_command)},
         registration::CommandDeclaration{.path = path("status"),
                                          .spec = status_spec(),
                                          .make_body = bind_body(read_optimization_status_options, optimization_status_command)},
         registration::CommandDeclaration{.path = path("inspect"),
                                          .spec = inspect_spec(),
                                          .make_body = bind_body(read_optimization_inspect_options, optimization_inspect_command)},
         registration::CommandDeclaration{.path = path("export"),
                                          .spec = export_spec(),
                                          .make_body = bind_body(read_optimization_export_options, optimization_export_command)}},
        context);
}

}  // namespace plumewise::cli::optimization

