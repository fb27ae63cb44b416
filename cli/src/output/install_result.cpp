#include "plumewise/cli/output/install_result.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli {

namespace {

using Json = nlohmann::ordered_json;

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json target_json(const InstallJsonTarget& target) {
    Json value = Json::object();
    value["id"] = target.id;
    value["outcome"] = target.outcome;
    value["current_revision"] = optional_text(target.current_revision);
    value["target_revision"] = optional_text(target.target_revision);
    value["changes"] = target.changes;
    value["retained"] = target.retained;
    return value;
}

}  // namespace

InstallJsonResult InstallJsonResult::blocked(bool global, bool dry_run, std::string error_text) {
    return InstallJsonResult{.scope = global ? "global" : "project",
                             .outcome = "blocked",
                             .dry_run = dry_run,
                             .targets = {},
                             .diagnostics = {std::move(error_text)}};
}

std::string render_install_result(const InstallJsonResult& result) {
    Json targets = Json::array();
    for (const InstallJsonTarget& target : result.targets) targets.push_back(target_json(target));
    Json value = Json::object();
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
        text = render_install_result(result);
    } catch (const Json::exception& error) {
        throw CliError::config(std::string("Failed to serialize install result: ") + error.what());
    }
    print_line(text);
}

}  // namespace plumewise::cli
