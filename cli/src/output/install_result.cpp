/*
 * Renders the result of an install as one compact JSON object and prints it. The structs are
 * copied into ordered JSON values, targets first and then the enclosing object, and the string
 * goes to print_line, which picks the stream or capture buffer. A serialization failure becomes a
 * CliError before anything is printed.
 */
#include "plumewise/cli/output/install_result.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::output {

namespace {

using OrderedJson = nlohmann::ordered_json;

OrderedJson optional_ordered_text(const std::optional<std::string>& text) { return text ? OrderedJson(*text) : OrderedJson(nullptr); }

OrderedJson ordered_target_json(const InstallJsonTarget& target) {
    // ordered_json keeps insertion order, so the order of these assignments is the key order in
    // the output.
    OrderedJson value = OrderedJson::object();
    value["id"] = target.id;
    value["outcome"] = target.outcome;
    value["current_revision"] = optional_ordered_text(target.current_revision);
    value["target_revision"] = optional_ordered_text(target.target_revision);
    value["changes"] = target.changes;
    value["retained"] = target.retained;
    return value;
}

}  // namespace

// A blocked result has no targets; the error text is its only diagnostic.
InstallJsonResult InstallJsonResult::blocked(bool global, bool dry_run, std::string error_text) {
    return InstallJsonResult{.scope = global ? "global" : "project",
                             .outcome = "blocked",
                             .dry_run = dry_run,
                             .targets = {},
                             .diagnostics = {std::move(error_text)}};
}

std::string render_install_result(const InstallJsonResult& result) {
    OrderedJson targets = OrderedJson::array();
    for (const InstallJsonTarget& target : result.targets) targets.push_back(ordered_target_json(target));
    OrderedJson value = OrderedJson::object();
    value["scope"] = result.scope;
    value["outcome"] = result.outcome;
    value["dry_run"] = result.dry_run;
    value["targets"] = std::move(targets);
    value["diagnostics"] = result.diagnostics;
    return value.dump();
}

void print_install_result(const InstallJsonResult& result) {
    std::string text;
    try {
        // dump throws on a string that is not valid UTF-8; rendering into a local first keeps
        // partial output from being printed.
        text = render_install_result(result);
    } catch (const OrderedJson::exception& error) {
        throw json_boundary::CliError::config(std::string("Failed to serialize install result: ") + error.what());
    }
    print_line(text);
}

}  // namespace plumewise::cli::output
