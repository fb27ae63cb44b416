/*
 * Renders scorecards as an HTML page, JSON or a table, along one of two paths. With --from, saved
 * scorecards are read and go straight to the page writer. Otherwise the options are checked, the
 * metrics file is loaded, a card is built from the root folder and shown, and the gates are
 * applied last. The checks must precede the build, since it dereferences the optional root and
 * metrics paths.
 */
#include <string>

#include "commands/eval/declarations.hpp"
#include "commands/eval/eval_call.hpp"
#include "plumewise/agents/evals/scorecard/html_report.hpp"
#include "plumewise/agents/evals/scorecard/metrics_file.hpp"
#include "plumewise/agents/evals/scorecard/scorecard_build.hpp"
#include "plumewise/agents/evals/scorecard/scorecard_view.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::cli::eval {

namespace {

namespace scorecard = agents::evals::scorecard;

// The option checks, in their fixed order; the output format when they pass.
output::OutputFormat checked_output_format(const EvalScorecardOptions& options) {
    // Tested first because html is a flag of its own, apart from OutputFormat, and show_scorecard
    // looks at it before the format: json would otherwise be dropped silently.
    if (options.html && options.json) {
        throw json_boundary::CliError::config("Error: --format html and --json ask for two different documents. Pick one.");
    }
    output::OutputFormat format = output::OutputFormat::Table;
    // For html the format stays Table and goes unused, and --output is allowed. For the others the
    // format is resolved before --output is refused, so an error in the format surfaces first.
    if (!options.html) {
        format = output::resolve_eval_output_format(options.format, options.json);
        if (options.output) {
            throw json_boundary::CliError::config("Error: --output " + options.output->string() +
                                                  " only applies to --format html;                  table and json output go to stdout.");
        }
    }
    // With both paths missing, only the root is reported. The --from path returns before these
    // checks and so never needs either option.
    if (!options.root) {
        throw json_boundary::CliError::config("EVAL_SCORECARD_NO_ROOT: --root is required unless --from names scorecards to render");
    }
    if (!options.metrics) {
        throw json_boundary::CliError::config(
            "EVAL_SCORECARD_NO_METRICS: --metrics is required unless --from names scorecards to render");
    }
    return format;
}

// The page goes to stdout, or whole into the --output file.
void write_scorecard_file(const EvalScorecardOptions& options, std::span<const scorecard::Scorecard> cards,
                          bool links) {
    // The page is complete before a destination is touched, so a failing render leaves neither
    // partial output nor a file.
    const std::string page = scorecard::render_scorecard_html(cards, options.no_reasoning, links);
    if (!options.output) {
        output::print_line(page);
        return;
    }
    scorecard::write_scorecard_page(*options.output, page);
    output::print_line("Wrote " + foundation::text::display_path(*options.output));
}

// Earlier scorecards, read from --from files, rendered oldest first with plain run folders.
void render_saved_scorecards(const EvalScorecardOptions& options) {
    // The reader learns only whether root or metrics was given, not their values; neither path is
    // used to render saved cards.
    const std::vector<scorecard::Scorecard> cards = scorecard::read_scorecard_view(
        {.from = options.from,
         .html = options.html,
         .root_or_metrics = options.root.has_value() || options.metrics.has_value(),
         .allow_mixed_judges = options.allow_mixed_judges});
    write_scorecard_file(options, cards, false);
}

void print_scorecard(const scorecard::Scorecard& card, output::OutputFormat format) {
    if (format == output::OutputFormat::Json) {
        output::print_line(scorecard::scorecard_text(card));
        return;
    }
    for (const std::string& line : scorecard::scorecard_table(card)) output::print_line(line);
}

void show_scorecard(const EvalScorecardOptions& options) {
    // This return skips the option checks and the gates, so no_fail, allow_mixed_targets and
    // allow_duplicate_cases have no effect with --from.
    if (!options.from.empty()) return render_saved_scorecards(options);
    const output::OutputFormat format = checked_output_format(options);
    const scorecard::MetricsFile metrics = scorecard::load_metrics_file(*options.metrics);
    const scorecard::ScorecardBuild build =
        scorecard::build_scorecard(*options.root, *options.metrics, metrics, core::time::utc_now());
    if (options.html) {
        // The span views the single card inside build without copying it, so build has to stay
        // alive until the page is written.
        write_scorecard_file(options, std::span(&build.card, 1), true);
    } else {
        print_scorecard(build.card, format);
    }
    // The gates come after the output: a failing scorecard is still shown whole.
    const scorecard::GateOverrides overrides{.allow_mixed_targets = options.allow_mixed_targets,
                                             .allow_duplicate_cases = options.allow_duplicate_cases,
                                             .allow_mixed_judges = options.allow_mixed_judges,
                                             .no_fail = options.no_fail};
    // Only the first failing gate becomes the error message, even if several would fail.
    if (const auto gate = scorecard::first_failing_gate(build, *options.root, overrides)) {
        throw json_boundary::CliError::config(*gate);
    }
}

}  // namespace

void eval_scorecard_command(const EvalScorecardOptions& options) {
    // The whole flow runs inside eval_call, so the errors thrown by the option checks and the
    // gates pass through it too.
    eval_call([&] { show_scorecard(options); });
}

}  // namespace plumewise::cli::eval
