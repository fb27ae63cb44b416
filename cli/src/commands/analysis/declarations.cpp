/*
 * Describes the three `analysis` commands to the command framework: their options, defaults, help
 * text and examples, and the body each one runs. Small option helpers feed the three spec
 * builders, and declare_commands pairs each spec with a path and a bound body before handing them
 * all to register_commands. Option names and defaults form a contract with the readers in
 * options.cpp, which look values up by the same strings and repeat the defaults as fallbacks.
 * Renaming an option or changing a default therefore means changing both places, and the member
 * initialisers of the options records too.
 */
#include "commands/analysis/declarations.hpp"

#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::analysis {

namespace {

using namespace declaration;
using framework::spec::ArgValue;
using framework::command::CommandPath;
using framework::spec::CommandSpec;

// Shared by the three specs, so the name stays the "format" that the readers pass to
// arg_output_format.
ArgSpec format_option() { return text_option("format", "Output format: table, json, grid, xml"); }

// Read separately from --format; begin_analysis hands both to resolve_output_format, which settles
// how they combine.
ArgSpec json_flag() { return flag("json", "Shorthand for --format json"); }

// A count the body keeps unsigned: the framework refuses a negative value naming the option.
ArgSpec count_option(ArgSpec spec) {
    // Zero itself passes: `--limit 0` is accepted while `--limit -1` is refused. The bound is what
    // lets count_of cast the signed value to an unsigned one without wrapping.
    spec.min_int = 0;
    return spec;
}

// Fixes the group word so the three specs cannot drift apart on it. The arguments are taken by
// value and moved on, so callers can pass temporaries and braced lists without extra copies.
CommandSpec analysis_spec(std::string summary, std::string syntax, std::uint32_t help_order,
                          std::vector<std::string> examples, std::vector<ArgSpec> args) {
    return command_spec(std::move(summary), std::move(syntax), "analysis", help_order, std::move(examples),
                        std::move(args));
}

// The default threshold of 0.0 has a meaning of its own in the matrix body: it keeps skills
// without any neighbour in the output, whereas a value above zero drops them.
CommandSpec matrix_spec() {
    return analysis_spec("Show pairwise similarity matrix for all indexed skills", "analysis matrix [OPTIONS]", 10,
                         {"plumewise analysis matrix", "plumewise analysis matrix --threshold 0.5 --limit 3"},
                         {format_option(), json_flag(),
                          ArgSpec{.name = "threshold",
                                  .value_type = ValueType::floating(),
                                  .default_value = ArgValue::floating(0.0),
                                  .help = "Minimum similarity threshold to display (0.0 to 1.0)"},
                          count_option(ArgSpec{.name = "limit",
                                               .short_letter = 'l',
                                               .value_type = ValueType::integer(),
                                               .default_value = ArgValue::integer(10),
                                               .help = "Number of similar skills to show per skill"}),
                          flag("full", "Show all similar skills instead of top-N summary")});
}

// Both counts go through count_option because the cluster options record stores them as unsigned
// 64-bit numbers.
CommandSpec cluster_spec() {
    return analysis_spec("Group skills by semantic similarity", "analysis cluster [OPTIONS]", 20,
                         {"plumewise analysis cluster", "plumewise analysis cluster --num-clusters 8 --format json"},
                         {count_option(ArgSpec{.name = "num-clusters",
                                               .short_letter = 'k',
                                               .value_type = ValueType::integer(),
                                               .default_value = ArgValue::integer(5),
                                               .help = "Number of clusters to create"}),
                          count_option(ArgSpec{.name = "min-size",
                                               .value_type = ValueType::integer(),
                                               .default_value = ArgValue::integer(1),
                                               .help = "Hide clusters with fewer than N skills"}),
                          format_option(), json_flag()});
}

// The severity is declared as free text, not as a closed set of words; severity_of maps the word
// to a filter later. Unlike the matrix command, `limit` has no short letter here.
CommandSpec duplicates_spec() {
    return analysis_spec(
        "Find semantically duplicate or very similar skills", "analysis duplicates [OPTIONS]", 30,
        {"plumewise analysis duplicates", "plumewise analysis duplicates --threshold 0.95 --severity critical"},
        {ArgSpec{.name = "threshold",
                 .value_type = ValueType::floating(),
                 .default_value = ArgValue::floating(0.88),
                 .help = "Minimum similarity to report (pairs below 0.88 are never reported)"},
         count_option(ArgSpec{.name = "limit",
                              .value_type = ValueType::integer(),
                              .default_value = ArgValue::integer(20),
                              .help = "Maximum number of pairs to show"}),
         ArgSpec{.name = "severity",
                 .default_value = ArgValue::string("all"),
                 .help = "Filter by minimum severity: critical, high, medium, all"},
         format_option(), json_flag()});
}

}  // namespace

void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    // Every analysis reads the index through the shared service.
    const auto command = [](std::string_view word, CommandSpec spec, registration::BodyFactory make_body) {
        // The word becomes the second part of the path, so "matrix" is reached as `analysis
        // matrix`.
        return registration::CommandDeclaration{.path = CommandPath::of({"analysis", word}),
                                                .spec = std::move(spec),
                                                .uses_service = true,
                                                .make_body = std::move(make_body)};
    };
    // bind_body joins a reader with its body: the reader turns the command input into an options
    // record, and the body takes that record. The two must agree on the record type, so a new
    // command needs a spec, a reader, a body and an entry here.
    register_commands(
        builder,
        {command("matrix", matrix_spec(), bind_body(read_analysis_matrix_options, analyze_matrix_command)),
         command("cluster", cluster_spec(), bind_body(read_analysis_cluster_options, analyze_cluster_command)),
         command("duplicates", duplicates_spec(),
                 bind_body(read_analysis_duplicates_options, analyze_duplicates_command))},
        context);
}

}  // namespace plumewise::cli::analysis

