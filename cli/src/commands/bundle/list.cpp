/*
 * Shows which bundles the project lock records. The command loads the project's bundle state,
 * copies the lock entries into small rows sorted by id, and hands those rows to either a JSON or a
 * plain text printer. Both printers only read the rows, so the order and content are settled
 * before any output begins.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/bundle/declarations.hpp"
#include "commands/bundle/project.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"

namespace plumewise::cli::bundle {

namespace {

struct InstalledBundle {
    std::string id;
    std::string version;
    std::string digest;
    std::vector<std::string> members;
};

// Flattens the lock into rows that own their strings, keeping just the ids of the members, in lock
// order.
std::vector<InstalledBundle> installed_bundles(const core::lock::ProjectLock& lock) {
    std::vector<InstalledBundle> rows;
    for (const core::lock::ProjectLockedBundleEntry& entry : lock.bundles) {
        InstalledBundle row{.id = entry.id, .version = entry.version, .digest = entry.digest, .members = {}};
        for (const core::lock::ProjectLockedBundleMember& member : entry.members) row.members.push_back(member.id);
        rows.push_back(std::move(row));
    }
    // Sorting by id makes the output independent of lock order; the comparison is by character
    // code, so "Zeta" comes before "alpha".
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return rows;
}

void print_json(const std::vector<InstalledBundle>& rows) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const InstalledBundle& row : rows) {
        // Each inner pair starts with a string, so the braces build a JSON object, and
        // ordered_json keeps the keys in this written order.
        array.push_back({{"id", row.id}, {"version", row.version}, {"digest", row.digest}, {"members", row.members}});
    }
    // dump throws on text that is not valid UTF-8, for instance in an id; it finishes before
    // printing starts, so a failure leaves no partial document.
    try {
        output::print_line(array.dump(2));
    } catch (const nlohmann::json::exception& error) {
        throw json_boundary::CliError::config(std::string("Failed to format bundle list as JSON: ") + error.what());
    }
}

void print_lines(const std::vector<InstalledBundle>& rows) {
    // Only the text form has this message; with no rows the JSON form prints an empty array.
    if (rows.empty()) {
        output::print_line("No bundles installed");
        return;
    }
    for (const InstalledBundle& row : rows) {
        std::string members;
        // The separator goes in front of each member but the first, so members a and b at version
        // 1.2.0 give "team 1.2.0 [a, b]".
        for (const std::string& member : row.members) members += (members.empty() ? "" : ", ") + member;
        output::print_line(row.id + " " + row.version + " [" + members + "]");
    }
}

}  // namespace

void bundle_list_command(const BundleListOptions& options) {
    refuse_global_bundle_scope(options.scope.global);
    // The returned service is not used. Getting it looks for the project, which is why the scope
    // refusal stands before it.
    options.context->service(options.scope.skills_dir, options.scope.global);
    const output::OutputFormat format = output::resolve_output_format(options.format, options.json);
    const std::filesystem::path project_root = find_bundle_project_root();
    const core::bundles::ProjectBundleState state = core::bundles::load_project_bundle_state(project_root);
    const std::vector<InstalledBundle> rows = installed_bundles(state.lock);
    if (format == output::OutputFormat::Json) {
        print_json(rows);
    } else {
        print_lines(rows);
    }
}

}  // namespace plumewise::cli::bundle
