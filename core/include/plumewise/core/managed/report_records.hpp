#pragma once

// The records of the report an apply run sends to its source, and the snapshot and delivery
// kept of it in last-apply.json. A report is only written; the snapshot and delivery are read
// back too.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/core/managed/quarantine.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::managed {

struct ReportAgent {
    std::string name;
    bool hook = false;

    bool operator==(const ReportAgent&) const = default;
};

/// In this order, which takes part in sorting.
enum class ReportSkillOutcome { Deployed, Adopted, Collision, Quarantined, Unmanaged };

struct ReportSkill {
    std::string id;
    std::optional<std::string> digest;
    std::optional<std::string> origin_kind;  ///< "managed" for a folder managed mode owns
    bool editable = false;
    ReportSkillOutcome outcome = ReportSkillOutcome::Unmanaged;

    bool operator==(const ReportSkill&) const = default;
};

struct ReportQuarantine {
    std::string id;
    std::optional<std::string> digest;
    QuarantineReason reason = QuarantineReason::Modified;
    time::UtcTime quarantined_at;

    bool operator==(const ReportQuarantine&) const = default;
};

struct ProjectSkill {
    std::string id;
    std::string digest;

    bool operator==(const ProjectSkill&) const = default;
};

struct ReportSnapshot {
    std::vector<ReportAgent> agents;
    std::vector<ReportSkill> skills;
    std::vector<ReportQuarantine> quarantined_now;
    std::vector<ProjectSkill> project_skills;

    bool operator==(const ReportSnapshot&) const = default;
};

struct ReportDelivery {
    std::uint64_t sequence = 0;
    bool accepted = false;
    std::optional<std::string> problem;

    bool operator==(const ReportDelivery&) const = default;
};

struct Report {
    std::uint32_t format_version = 1;
    std::string machine_id;
    std::uint64_t sequence = 0;
    std::optional<time::UtcTime> issued_at;
    bool completed = false;
    std::vector<ReportAgent> agents;
    std::vector<ReportSkill> skills;
    std::vector<ReportQuarantine> quarantine;
    std::vector<ReportQuarantine> quarantined_now;
    std::vector<Refusal> refusals;
    std::vector<ProjectSkill> project_skills;
};

/// The last component of `path` as text, invalid characters as U+FFFD; empty when it has none.
std::string path_id(const std::filesystem::path& path);
ReportQuarantine report_quarantine_of(const QuarantineRecord& record);

// The writers; posted, a report is the compact text of report_json.
nlohmann::ordered_json report_json(const Report& report);
nlohmann::ordered_json snapshot_json(const ReportSnapshot& snapshot);
nlohmann::ordered_json delivery_json(const ReportDelivery& delivery);

// The readers, from an object or a positional array. Throw foundation::json::JsonReadError.
ReportSnapshot read_report_snapshot(const nlohmann::json& value);
ReportDelivery read_report_delivery(const nlohmann::json& value);

}  // namespace plumewise::core::managed
