/*
 * Turns the result of a managed apply run into a JSON record and back, and collects failures while
 * the run is going. The steps of a run share one ApplyOutcome; record_failure and
 * quarantine_and_record append to it, so a folder that can't be handled is noted and the run can
 * go on. write_last_apply serializes the finished outcome, and read_last_apply rebuilds it through
 * read_outcome. Writer and reader have to agree on the key names, the shape of each list and which
 * keys may be absent.
 */
#include "plumewise/core/managed/deployment_records.hpp"

#include "managed/managed_json.hpp"
#include "plumewise/core/time/json_timestamp.hpp"
#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;
namespace json_input = foundation::json;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

OrderedJson paths_json(const std::vector<fs::path>& paths) {
    OrderedJson array = OrderedJson::array();
    for (const fs::path& path : paths) array.push_back(path_text(path));
    return array;
}

OrderedJson changes_json(const std::vector<EntryChange>& changes) {
    OrderedJson array = OrderedJson::array();
    for (const EntryChange& change : changes) {
        // A braced list whose items are all pairs starting with a string becomes a JSON object, so
        // each change is stored as an object with three keys, the ones read_change asks for.
        array.push_back({{"path", path_text(change.path)}, {"id", change.id}, {"digest", change.digest}});
    }
    return array;
}

OrderedJson records_json(const std::vector<QuarantineRecord>& records) {
    OrderedJson array = OrderedJson::array();
    for (const QuarantineRecord& record : records) array.push_back(quarantine_record_json(record));
    return array;
}

// Each failure becomes an array of two strings, such as ["/a/b", "no access"], not an object,
// because read_failure accepts nothing but a two-element array.
OrderedJson failures_json(const std::vector<std::pair<std::string, std::string>>& failures) {
    OrderedJson array = OrderedJson::array();
    for (const auto& [subject, text] : failures) array.push_back(OrderedJson::array({subject, text}));
    return array;
}

std::vector<fs::path> read_paths(const Json& value) {
    std::vector<fs::path> paths;
    // The loop keeps the temporary list alive until it ends, so its strings can be moved from.
    for (std::string& text : json_input::as_strings(value)) paths.emplace_back(std::move(text));
    return paths;
}

// The path goes through a local string and is assigned after read(), when the parsed text is in
// place.
EntryChange read_change(const Json& value) {
    EntryChange change;
    std::string path;
    json_input::RecordReader record(value, "struct EntryChange");
    record.required("path", path);
    record.required("id", change.id);
    record.required("digest", change.digest);
    record.read();
    change.path = path;
    return change;
}

std::pair<std::string, std::string> read_failure(const Json& value) {
    // The array check has to come first, since size() also answers for objects and scalars; an
    // object with two members would otherwise pass the length check. An array of three gives
    // "invalid length 3, expected a tuple of size 2".
    if (!value.is_array()) json_input::fail_invalid_type(value, "a tuple of size 2");
    if (value.size() != 2) {
        throw json_input::JsonReadError("invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2", &value);
    }
    return {json_input::as_string(value[0]), json_input::as_string(value[1])};
}

// The keys here mirror serialize_apply_outcome. That function leaves out state_problem, report,
// hook_approvals and timer when they hold nothing, so those four must stay optional or defaulted;
// making one required would reject records this code writes itself.
ApplyOutcome read_outcome(const Json& value) {
    ApplyOutcome outcome;
    json_input::RecordReader record(value, "struct ApplyOutcome");
    record.required("completed", outcome.completed);
    record.optional("applied_at", outcome.applied_at, time::as_timestamp);
    record.required("subject", outcome.subject);
    record.optional("issued_at", outcome.issued_at, time::as_timestamp);
    record.optional("expires_at", outcome.expires_at, time::as_timestamp);
    record.required("expired", outcome.expired);
    record.optional("state_problem", outcome.state_problem);
    record.required("enrolled_now", outcome.enrolled_now);
    record.required("targets", outcome.targets, read_paths);
    record.required("deployed", outcome.deployed, json_input::list_of(read_change));
    record.required("adopted", outcome.adopted, json_input::list_of(read_change));
    record.required("removed", outcome.removed, json_input::list_of(read_change));
    record.required("quarantined", outcome.quarantined, json_input::list_of(read_quarantine_record));
    record.required("collisions", outcome.collisions, read_paths);
    record.required("project_clashes", outcome.project_clashes, read_paths);
    record.required("failures", outcome.failures, json_input::list_of(read_failure));
    record.defaulted("sign_in_needed", outcome.sign_in_needed, json_input::as_boolean);
    record.defaulted("warnings", outcome.warnings, json_input::as_strings);
    record.optional("report", outcome.report, read_report_delivery);
    record.defaulted("snapshot", outcome.snapshot, read_report_snapshot);
    record.defaulted("hooks", outcome.hooks, json_input::as_strings);
    record.defaulted("hook_approvals", outcome.hook_approvals, json_input::as_strings);
    record.optional("timer", outcome.timer);
    record.read();
    return outcome;
}

}  // namespace

ApplyOutcome new_apply_outcome() { return ApplyOutcome{}; }

// Keeps only the text of the error, not its kind. An entry added before run_locked sets completed
// makes the run count as not completed.
void record_failure(ApplyOutcome& outcome, std::string subject, const ServiceError& error) {
    outcome.failures.emplace_back(std::move(subject), error.what());
}

// Returns true only when the folder was moved and its record stored. A ServiceError becomes a
// failure entry under the folder's path and gives false, so the caller can tell that the folder
// wasn't quarantined; other exceptions pass through.
bool quarantine_and_record(const ApplyInput& input, ApplyOutcome& outcome, const fs::path& folder,
                           std::optional<std::string> digest, QuarantineReason reason) {
    try {
        outcome.quarantined.push_back(move_into_quarantine(input.data_dir, folder, std::move(digest), reason, input.now));
        return true;
    } catch (const ServiceError& error) {
        record_failure(outcome, folder.string(), error);
        return false;
    }
}

// The ordered JSON type keeps keys in the order they are inserted, so the order of the statements
// below is the order in the written record.
OrderedJson serialize_apply_outcome(const ApplyOutcome& outcome) {
    OrderedJson json = {{"completed", outcome.completed},
                        {"applied_at", optional_time_json(outcome.applied_at)},
                        {"subject", outcome.subject},
                        {"issued_at", optional_time_json(outcome.issued_at)},
                        {"expires_at", optional_time_json(outcome.expires_at)},
                        {"expired", outcome.expired}};
    // An absent problem leaves the key out instead of writing null.
    if (outcome.state_problem) json["state_problem"] = *outcome.state_problem;
    json["enrolled_now"] = outcome.enrolled_now;
    json["targets"] = paths_json(outcome.targets);
    json["deployed"] = changes_json(outcome.deployed);
    json["adopted"] = changes_json(outcome.adopted);
    json["removed"] = changes_json(outcome.removed);
    json["quarantined"] = records_json(outcome.quarantined);
    json["collisions"] = paths_json(outcome.collisions);
    json["project_clashes"] = paths_json(outcome.project_clashes);
    json["failures"] = failures_json(outcome.failures);
    json["sign_in_needed"] = outcome.sign_in_needed;
    json["warnings"] = outcome.warnings;
    if (outcome.report) json["report"] = delivery_json(*outcome.report);
    json["snapshot"] = snapshot_json(outcome.snapshot);
    json["hooks"] = outcome.hooks;
    // An empty list is dropped from the record, and the reader's default takes its place.
    if (!outcome.hook_approvals.empty()) json["hook_approvals"] = outcome.hook_approvals;
    if (outcome.timer) json["timer"] = *outcome.timer;
    return json;
}

void write_last_apply(const fs::path& path, const ApplyOutcome& outcome) {
    write_record(path, serialize_apply_outcome(outcome));
}

// No file means no earlier outcome to show and gives nullopt; text that exists is always put
// through read_outcome.
std::optional<ApplyOutcome> read_last_apply(const fs::path& path) {
    const std::optional<std::string> text = read_if_exists(path);
    if (!text) return std::nullopt;
    return read_record(path, *text, read_outcome);
}

}  // namespace plumewise::core::managed
