/*
 * Reports a plan for replacing legacy content digests, as JSON or as plain lines.
 * repin_json_result turns the report into plain structs, which are rendered to compact ordered
 * JSON and printed; print_repin_report writes the readable form straight from the same report.
 * Both rest on one split: records that are repinnable, and records that are left with an error.
 * Bundle artifacts with legacy digests form a third group that is only listed, since they have to
 * be rebuilt.
 */
#include "plumewise/cli/output/repin_result.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::output {

namespace {

using core::lock::RepinPlan;
using core::lock::RepinRecord;
using OrderedJson = nlohmann::ordered_json;

// Counted from plan.records, so subtracting it from the size of that list cannot wrap below zero.
std::size_t repinnable_count(const RepinPlan& plan) {
    return static_cast<std::size_t>(
        std::count_if(plan.records.begin(), plan.records.end(), [](const RepinRecord& r) { return r.repinnable(); }));
}

std::string artifact_diagnostic(const std::filesystem::path& artifact) {
    return artifact.string() + " declares legacy digests; rebuild it with `plumewise bundle build`";
}

RepinJsonTarget json_target(const RepinRecord& record) {
    RepinJsonTarget target{.id = record.version ? record.id + "@" + *record.version : record.id,
                           .record = std::string(core::lock::repin_kind_json_name(record.kind)),
                           .file = record.file.string(),
                           .outcome = record.repinnable() ? "changed" : "blocked",
                           .current_revision = record.recorded_digest,
                           .target_revision = record.outcome.new_digest};
    if (record.repinnable()) {
        target.changes.push_back("digest");
        // A record with member updates a and b lists "digest", "member:a", "member:b".
        for (const auto& member : record.member_updates) target.changes.push_back("member:" + member.id);
    } else {
        // Requires a record that is not repinnable to carry an error, as dereferencing an empty
        // optional is undefined; the text goes into retained as the reason.
        target.retained.push_back(*record.outcome.error);
    }
    return target;
}

OrderedJson target_json(const RepinJsonTarget& target) {
    OrderedJson value = OrderedJson::object();
    value["id"] = target.id;
    value["record"] = target.record;
    value["file"] = target.file;
    value["outcome"] = target.outcome;
    value["current_revision"] = target.current_revision;
    value["target_revision"] = target.target_revision ? OrderedJson(*target.target_revision) : OrderedJson(nullptr);
    value["changes"] = target.changes;
    value["retained"] = target.retained;
    return value;
}

}  // namespace

std::size_t remaining_legacy_count(const RepinPlan& plan) {
    const std::size_t repinnable = repinnable_count(plan);
    // Repinnable records stop counting once the plan is written; the others and the artifacts
    // always count. With 5 records, 3 of them repinnable, and 1 artifact, the result is 3 + 2 + 1
    // = 6 before writing and 0 + 2 + 1 = 3 after.
    return (plan.written ? 0 : repinnable) + (plan.records.size() - repinnable) + plan.legacy_artifacts.size();
}

RepinJsonResult repin_json_result(const RepinReport& report) {
    const RepinPlan& plan = report.plan;
    const std::size_t repinnable = repinnable_count(plan);
    // One record that cannot be re-pinned or one artifact makes the whole result blocked, even
    // when other targets are reported as changed.
    const bool blocked = repinnable < plan.records.size() || !plan.legacy_artifacts.empty();
    RepinJsonResult result{.scope = report.global ? "global" : "project",
                           .outcome = blocked ? "blocked" : (repinnable > 0 ? "changed" : "unchanged"),
                           .dry_run = report.check};
    for (const RepinRecord& record : plan.records) result.targets.push_back(json_target(record));
    for (const std::filesystem::path& artifact : plan.legacy_artifacts) {
        result.legacy_artifacts.push_back(artifact.string());
        result.diagnostics.push_back(artifact_diagnostic(artifact));
    }
    return result;
}

std::string render_repin_result(const RepinJsonResult& result) {
    OrderedJson targets = OrderedJson::array();
    for (const RepinJsonTarget& target : result.targets) targets.push_back(target_json(target));
    OrderedJson value = OrderedJson::object();
    value["scope"] = result.scope;
    value["outcome"] = result.outcome;
    value["dry_run"] = result.dry_run;
    value["targets"] = std::move(targets);
    value["legacy_artifacts"] = result.legacy_artifacts;
    value["diagnostics"] = result.diagnostics;
    // Without an indent the output is a single line; dump throws on invalid UTF-8, which
    // print_repin_result turns into a CliError.
    return value.dump();
}

void print_repin_result(const RepinJsonResult& result) {
    std::string text;
    try {
        text = render_repin_result(result);
    } catch (const OrderedJson::exception& error) {
        throw json_boundary::CliError::config(std::string("Failed to serialize repin result: ") + error.what());
    }
    print_line(text);
}

void print_repin_report(const RepinReport& report) {
    const RepinPlan& plan = report.plan;
    const std::size_t repinnable = repinnable_count(plan);
    const std::size_t left = plan.records.size() - repinnable;
    if (repinnable > 0) {
        print_line(plan.written ? "Re-pinned " + std::to_string(repinnable) + " legacy content digest(s):"
                                : std::to_string(repinnable) +
                                      " legacy content digest(s) match the installed content and can be re-pinned:");
        for (const RepinRecord& record : plan.records) {
            if (record.repinnable()) print_line("  " + core::lock::repin_record_label(record));
        }
    }
    if (left > 0) {
        print_line("Left as is (" + std::to_string(left) + "):");
        for (const RepinRecord& record : plan.records) {
            if (!record.repinnable()) {
                // Relies on the same rule as json_target: a record that is not repinnable has an
                // error to dereference.
                print_line("  " + core::lock::repin_record_label(record) + ": " + *record.outcome.error);
            }
        }
    }
    if (!plan.legacy_artifacts.empty()) {
        print_line("Bundle artifacts with legacy digests (" + std::to_string(plan.legacy_artifacts.size()) +
                   "); artifacts are immutable, so rebuild each with `plumewise bundle build`:");
        for (const std::filesystem::path& artifact : plan.legacy_artifacts) print_line("  " + artifact.string());
    }
    if (repinnable > 0 && report.check) {
        // Shown only for a check that found something to re-pin; the global flag is repeated so
        // that the command acts on the same scope.
        print_line(std::string("Run `plumewise ") + (report.global ? "--global " : "") + "project repin` to re-pin them.");
    }
    // Printed only when both lists are empty, in which case none of the sections above printed
    // anything.
    if (plan.records.empty() && plan.legacy_artifacts.empty()) print_line("No legacy content digests found.");
}

}  // namespace plumewise::cli::output
