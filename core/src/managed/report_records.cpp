/*
 * Writes reports, snapshots and delivery results as JSON with a fixed key order, and reads
 * snapshots and delivery results back. A full report is only written here. The element writers are
 * shared by report_json and snapshot_json, so a changed key alters both outputs and needs the same
 * change in the matching reader. Paths are cut down to a folder name by path_id before they get
 * into these records.
 */
#include "plumewise/core/managed/report_records.hpp"

#include "managed/managed_json.hpp"
#include "plumewise/core/time/json_timestamp.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;
namespace json_input = foundation::json;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

// Used in both directions, so the word skill_json writes is the one read_skill looks up.
const json_input::EnumNames<ReportSkillOutcome> kOutcomes({{ReportSkillOutcome::Deployed, "deployed"},
                                                           {ReportSkillOutcome::Adopted, "adopted"},
                                                           {ReportSkillOutcome::Collision, "collision"},
                                                           {ReportSkillOutcome::Quarantined, "quarantined"},
                                                           {ReportSkillOutcome::Unmanaged, "unmanaged"}});

template <class T, class Write>
OrderedJson array_of(const std::vector<T>& elements, Write write) {
    // Starting from an explicit array makes an empty vector come out as [] and not as null.
    OrderedJson array = OrderedJson::array();
    for (const T& element : elements) array.push_back(write(element));
    return array;
}

// The JSON library turns a braced list of pairs into an object when each pair starts with a
// string; otherwise it would become an array.
OrderedJson agent_json(const ReportAgent& agent) { return {{"name", agent.name}, {"hook", agent.hook}}; }

OrderedJson skill_json(const ReportSkill& skill) {
    OrderedJson json = {{"id", skill.id}};
    if (skill.digest) json["digest"] = *skill.digest;
    // Unlike the digest, which is left out when absent, the origin is written as null, so this key
    // is present in each skill.
    json["origin_kind"] = skill.origin_kind ? OrderedJson(*skill.origin_kind) : OrderedJson(nullptr);
    json["editable"] = skill.editable;
    json["outcome"] = kOutcomes.name(skill.outcome);
    return json;
}

OrderedJson quarantine_json(const ReportQuarantine& item) {
    OrderedJson json = {{"id", item.id}};
    if (item.digest) json["digest"] = *item.digest;
    // The word comes from the table behind the quarantine's own record files, and read_quarantine
    // reads it back through the same one.
    json["reason"] = quarantine_reason_word(item.reason);
    json["quarantined_at"] = time::format_rfc3339(item.quarantined_at);
    return json;
}

OrderedJson project_skill_json(const ProjectSkill& skill) { return {{"id", skill.id}, {"digest", skill.digest}}; }

OrderedJson refusal_json(const Refusal& refusal) { return {{"digest", refusal.digest}, {"command", refusal.command}}; }

ReportAgent read_agent(const Json& value) {
    ReportAgent agent;
    json_input::RecordReader record(value, "struct ReportAgent");
    record.required("name", agent.name);
    record.required("hook", agent.hook);
    record.read();
    return agent;
}

ReportSkill read_skill(const Json& value) {
    ReportSkill skill;
    json_input::RecordReader record(value, "struct ReportSkill");
    record.required("id", skill.id);
    record.optional("digest", skill.digest);
    record.optional("origin_kind", skill.origin_kind);
    record.required("editable", skill.editable);
    record.required("outcome", skill.outcome, [](const Json& word) { return kOutcomes.read(word); });
    record.read();
    return skill;
}

ReportQuarantine read_quarantine(const Json& value) {
    ReportQuarantine item;
    json_input::RecordReader record(value, "struct ReportQuarantine");
    record.required("id", item.id);
    record.optional("digest", item.digest);
    record.required("reason", item.reason, read_quarantine_reason);
    record.required("quarantined_at", item.quarantined_at, time::as_timestamp);
    record.read();
    return item;
}

ProjectSkill read_project_skill(const Json& value) {
    ProjectSkill skill;
    json_input::RecordReader record(value, "struct ProjectSkill");
    record.required("id", skill.id);
    // The digest is required here, unlike in the other records, because project skills are listed
    // only when their folder could be digested.
    record.required("digest", skill.digest);
    record.read();
    return skill;
}

}  // namespace

std::string path_id(const fs::path& path) {
    // A trailing slash leaves the path without a file name, so its parent is taken: /t/foo and
    // /t/foo/ both give foo. A bare root has no parent to step to and gives an empty id.
    fs::path last = path.has_filename() || !path.has_relative_path() ? path : path.parent_path();
    const std::string name = last.filename().string();
    // The name .. points elsewhere and names no folder of its own, so it gives an empty id.
    if (name == "..") return "";
    // Bytes that aren't UTF-8 are replaced, because the JSON library would refuse to dump them.
    // Two different odd names can therefore end up with the same id.
    return foundation::text::to_utf8_lossy(name);
}

// Keeps only the last component of the former path and drops the content path, so a report doesn't
// reveal where on the machine the item lay or lies.
ReportQuarantine report_quarantine_of(const QuarantineRecord& record) {
    return {.id = path_id(record.former_path), .digest = record.digest, .reason = record.reason,
            .quarantined_at = record.quarantined_at};
}

OrderedJson report_json(const Report& report) {
    return {{"format_version", report.format_version},
            {"machine_id", report.machine_id},
            {"sequence", report.sequence},
            {"issued_at", optional_time_json(report.issued_at)},
            {"completed", report.completed},
            {"agents", array_of(report.agents, agent_json)},
            {"skills", array_of(report.skills, skill_json)},
            {"quarantine", array_of(report.quarantine, quarantine_json)},
            {"quarantined_now", array_of(report.quarantined_now, quarantine_json)},
            {"refusals", array_of(report.refusals, refusal_json)},
            {"project_skills", array_of(report.project_skills, project_skill_json)}};
}

// Leaves out the whole quarantine and the refusals, which build_report takes from its arguments
// rather than from a snapshot.
OrderedJson snapshot_json(const ReportSnapshot& snapshot) {
    return {{"agents", array_of(snapshot.agents, agent_json)},
            {"skills", array_of(snapshot.skills, skill_json)},
            {"quarantined_now", array_of(snapshot.quarantined_now, quarantine_json)},
            {"project_skills", array_of(snapshot.project_skills, project_skill_json)}};
}

OrderedJson delivery_json(const ReportDelivery& delivery) {
    OrderedJson json = {{"sequence", delivery.sequence}, {"accepted", delivery.accepted}};
    // The key is there only when something went wrong, so an accepted delivery has none.
    if (delivery.problem) json["problem"] = *delivery.problem;
    return json;
}

ReportSnapshot read_report_snapshot(const Json& value) {
    ReportSnapshot snapshot;
    json_input::RecordReader record(value, "struct ReportSnapshot");
    // The four lists are read as defaulted, not required, and each element goes through the reader
    // that mirrors its writer above.
    record.defaulted("agents", snapshot.agents, json_input::list_of(read_agent));
    record.defaulted("skills", snapshot.skills, json_input::list_of(read_skill));
    record.defaulted("quarantined_now", snapshot.quarantined_now, json_input::list_of(read_quarantine));
    record.defaulted("project_skills", snapshot.project_skills, json_input::list_of(read_project_skill));
    record.read();
    return snapshot;
}

ReportDelivery read_report_delivery(const Json& value) {
    ReportDelivery delivery;
    json_input::RecordReader record(value, "struct ReportDelivery");
    record.required("sequence", delivery.sequence, json_input::as_count);
    record.required("accepted", delivery.accepted);
    record.optional("problem", delivery.problem);
    record.read();
    return delivery;
}

}  // namespace plumewise::core::managed
