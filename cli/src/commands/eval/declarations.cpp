/*
 * Declares the command line of the `eval` group and ties each command to the code that runs it.
 * Small helpers build the options that several commands share, one function per command assembles
 * a spec from them, and declare_commands joins each spec with a reader and a body. When a command
 * runs, its reader turns the validated arguments into an options record that goes to the body.
 * Argument names are plain strings here and in the readers, so a rename must be made in both
 * places.
 */
#include "commands/eval/declarations.hpp"

#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::eval {

namespace {

using namespace declaration;
using framework::command::CommandPath;
using framework::spec::CommandSpec;

// Help of --no-fail on run, judge and score; scorecard words its own because it gates on metrics,
// not on a suite.
constexpr const char* kFailFlagHelp = "Do not fail with non-zero exit code on suite failure";
constexpr const char* kCiFlagHelp = "CI mode: pass/fail on suite pass rate vs threshold";
constexpr const char* kJudgeModelHelp = "Override every judge's model; recorded in each judgment";

// Repeated lets `-a x -a y` select two runtimes. The exclusion with --all is only told in the help
// here, while --from of scorecard declares its own through conflicts_with.
ArgSpec agent_option() {
    return ArgSpec{.name = "agent",
                   .short_letter = 'a',
                   .cardinality = Cardinality::Repeated,
                   .help = "Target runtime(s); repeatable (mutually exclusive with --all)"};
}

ArgSpec all_flag() { return flag("all", "Target all runtimes (mutually exclusive with --agent)"); }

// `format` is free text: the handler maps it, the body refuses what eval output cannot do.
ArgSpec format_option(std::string help = "Output format: table, json") {
    // The default text names the two formats most of the group offers; scorecard passes its own
    // text to add html.
    return text_option("format", std::move(help));
}

// Does not set --format: both values reach the body separately, which has to settle them into one
// format, as eval_judge_command does through resolve_eval_output_format.
ArgSpec json_flag() { return flag("json", "Shorthand for --format json"); }

// Fixes "quality" for the whole group, so that the spec functions give only what differs. An empty
// help_order is passed on as it is; validate and run are the two that set one.
CommandSpec eval_spec(std::string summary, std::string syntax, std::optional<std::uint32_t> help_order,
                      std::vector<std::string> examples, std::vector<ArgSpec> args) {
    return command_spec(std::move(summary), std::move(syntax), "quality", help_order, std::move(examples),
                        std::move(args));
}

// Here --model starts nothing: it names the model a later run will target, so that a judge
// declaring the same model can be warned about. In `eval run` the same option overrides the
// agent's model.
CommandSpec validate_spec() {
    return eval_spec("Validate eval configuration and files", "eval validate [OPTIONS]", 10,
                     {"plumewise eval validate --all"},
                     {agent_option(), all_flag(),
                      text_option("model", "The model eval run will target; warns when a judge declares the same one"),
                      format_option(), json_flag()});
}

// Only --output-dir is Required. The ranges of --trials and --threshold stand in the help alone:
// the declared types are a plain integer and a plain float, so this spec does not bound the
// values. --judge-model is accepted without --judge as far as the spec goes, since no dependency
// between the two is declared.
CommandSpec run_spec() {
    return eval_spec(
        "Run eval cases against an agent", "eval run [OPTIONS]", 20,
        {"plumewise eval run --agent claude --output-dir ./eval-runs",
         "plumewise eval run --all --output-dir ./eval-runs --ci --threshold 0.9"},
        {agent_option(), all_flag(),
         text_option("output-dir", "Output directory for artifacts (required)", Cardinality::Required),
         text_option("model", "Optional model override forwarded to the agent"),
         text_option("case", "Filter: run only the case with this ID"),
         text_option("tag", "Filter: run only cases with this tag"), format_option(), json_flag(),
         flag("no-fail", kFailFlagHelp),
         ArgSpec{.name = "trials",
                 .value_type = ValueType::integer(),
                 .help = "Override trials per case from config (1-1000)"},
         flag("ci", kCiFlagHelp),
         ArgSpec{.name = "threshold", .value_type = ValueType::floating(), .help = "Override pass threshold (0.0-1.0)"},
         flag("judge", "Judge the run after scoring it, with the judges checks.toml declares"),
         text_option("judge-model", kJudgeModelHelp),
         flag("no-isolation",
              "Run in the project root against the ambient agent environment (disables per-case scratch-workspace "
              "isolation)")});
}

// Offers --ci but no --threshold, because the body takes the pass threshold that the run recorded.
// --checks and --judge-parallel likewise replace values that otherwise come from the run, so both
// are optional and their absence has a meaning.
CommandSpec judge_spec() {
    return eval_spec(
        "Judge a completed eval run with the judges its checks file declares", "eval judge [OPTIONS]", std::nullopt,
        {"plumewise eval judge --run-dir ./eval-runs/2026-09-04T12-00-00Z/claude",
         "plumewise eval judge --run-dir ./eval-runs/latest/claude --judge-model gpt-4.1"},
        {text_option("run-dir", "Path to the run directory to judge", Cardinality::Required),
         text_option("checks", "Checks file to read judges from, instead of the one the run recorded"),
         text_option("judge-model", kJudgeModelHelp),
         ArgSpec{.name = "judge-parallel",
                 .value_type = ValueType::integer(),
                 .help = "Concurrent judge requests (default: the run's parallel)"},
         flag("rejudge", "Judge again even when the same request already has a judgment"), flag("ci", kCiFlagHelp),
         format_option(), json_flag(), flag("no-fail", kFailFlagHelp)});
}

// Takes neither --no-fail nor --ci, unlike judge and score, so a script cannot ask this command to
// change how a failed suite ends.
CommandSpec report_spec() {
    return eval_spec("Show a report for a completed eval run", "eval report [OPTIONS]", std::nullopt,
                     {"plumewise eval report --run-dir ./eval-runs/2026-08-14T12-00-00Z/claude"},
                     {text_option("run-dir", "Path to the specific run directory", Cardinality::Required),
                      format_option(), json_flag()});
}

// Works on saved artifacts, so it has no --agent, --model or --trials: those are choices of the
// run that made them.
CommandSpec score_spec() {
    return eval_spec("Re-score saved eval artifacts without running the agent again", "eval score [OPTIONS]",
                     std::nullopt, {"plumewise eval score --run-dir ./eval-runs/2026-08-14T12-00-00Z/claude"},
                     {text_option("run-dir", "Path to the run directory to re-score", Cardinality::Required),
                      format_option(), json_flag(), flag("no-fail", kFailFlagHelp)});
}

// One command with two forms: folding runs found under --root by the rules in --metrics, or
// rendering saved scorecards given with --from. conflicts_with keeps the forms apart, so `--from
// a.json --root runs` is refused. Neither --root nor --metrics can be Required, since the second
// form goes without them; that they are needed in the first form is told only in the help. The
// syntax text holds a line per form and carries the second line's indentation itself.
CommandSpec scorecard_spec() {
    return eval_spec(
        "Fold many eval runs into named, gated metrics",
        "eval scorecard --root <DIR> --metrics <FILE> [OPTIONS]\n"
        "        eval scorecard --format html --from <JSON> [--from <JSON>...] -o <FILE>",
        std::nullopt,
        {"plumewise eval scorecard --root ./eval-runs --metrics ./evals/metrics.toml",
         "plumewise eval scorecard --format html --from a.json --from b.json -o report.html"},
        {text_option("root", "Directory searched recursively for run directories (required unless --from)"),
         text_option("metrics", "TOML file declaring the metrics and their thresholds (required unless --from)"),
         format_option("Output format: table, json, html"), json_flag(),
         flag("no-fail", "Report the numbers without failing on a metric below its threshold"),
         flag("allow-mixed-judges", "Fold judgments from more than one judge identity into one metric"),
         flag("allow-mixed-targets", "Fold runs against more than one (agent, model) pair into one scorecard"),
         flag("allow-duplicate-cases", "Fold runs that measure the same case id more than once"),
         ArgSpec{.name = "from",
                 .cardinality = Cardinality::Repeated,
                 .help = "Scorecard JSON to render; repeat to draw a progress section",
                 .conflicts_with = {"root", "metrics"}},
         ArgSpec{.name = "output", .short_letter = 'o', .help = "Write the HTML report here instead of to stdout"},
         flag("no-reasoning", "Leave judge reasoning out of the report and its embedded JSON")});
}

}  // namespace

// Each reader must return the options type its body takes, so the two names given to bind_body
// belong together; a new command needs a spec, a reader, a body and an entry here. The paths all
// start with "eval", so that group has to be declared before this call.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    const auto path = [](std::string_view word) { return CommandPath::of({"eval", word}); };
    register_commands(
        builder,
        {registration::CommandDeclaration{.path = path("validate"),
                                          .spec = validate_spec(),
                                          .make_body = bind_body(read_eval_validate_options, eval_validate_command)},
         registration::CommandDeclaration{.path = path("run"),
                                          .spec = run_spec(),
                                          .make_body = bind_body(read_eval_run_options, eval_run_command)},
         registration::CommandDeclaration{.path = path("judge"),
                                          .spec = judge_spec(),
                                          .make_body = bind_body(read_eval_judge_options, eval_judge_command)},
         registration::CommandDeclaration{.path = path("report"),
                                          .spec = report_spec(),
                                          .make_body = bind_body(read_eval_report_options, eval_report_command)},
         registration::CommandDeclaration{.path = path("score"),
                                          .spec = score_spec(),
                                          .make_body = bind_body(read_eval_score_options, eval_score_command)},
         registration::CommandDeclaration{.path = path("scorecard"),
                                          .spec = scorecard_spec(),
                                          .make_body = bind_body(read_eval_scorecard_options, eval_scorecard_command)}},
        context);
}

}  // namespace plumewise::cli::eval

