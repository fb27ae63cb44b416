/*
 * Builds a report in two stages. build_report_snapshot looks at the target folders as they are on
 * disk when it is called and combines that with the run's outcome and ownership; build_report then
 * adds the machine's identity, the next sequence number and the quarantine as a whole. The
 * snapshot's agent and skill lists are sorted and freed of duplicates, so overlapping targets
 * don't repeat a row.
 */
#include "plumewise/core/managed/report_building.hpp"

#include <algorithm>
#include <system_error>
#include <tuple>

namespace plumewise::core::managed {

namespace fs = std::filesystem;

namespace {

// Component by component, exactly: the rule ownership entries are matched by as well.
bool same_path(const fs::path& left, const fs::path& right) {
    // Both ends are given, so paths of different length are unequal. A trailing slash counts as
    // one more, empty component: /a/b and /a/b/ differ.
    return std::equal(left.begin(), left.end(), right.begin(), right.end());
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
    // Inside means that the folder ran out first. With folder /data/store, /data/store/x is inside
    // and so is /data/store itself, but /data/store2 isn't, as a plain text prefix test would
    // claim.
    auto [folder_end, path_end] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end();
}

// A link of the user's own (to a working copy, say) may be edited; one into the store may not.
bool editable_link(const fs::path& folder, const fs::path& resolved_store) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(folder, error)) || error) return false;
    const fs::path resolved = fs::canonical(folder, error);
    return !error && !lies_inside(resolved, resolved_store);
}

std::vector<ReportAgent> report_agents(const std::vector<AgentTarget>& targets, const std::vector<std::string>& hooks) {
    std::vector<std::string> keys;
    for (const AgentTarget& target : targets) keys.insert(keys.end(), target.keys.begin(), target.keys.end());
    // unique drops only neighbouring duplicates, so the keys have to be sorted first: b, a, a
    // becomes a, b.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<ReportAgent> agents;
    for (std::string& key : keys) {
        // Looked up before the key is moved into the agent, since the key can't be relied on
        // afterwards.
        const bool hook = std::find(hooks.begin(), hooks.end(), key) != hooks.end();
        agents.push_back({.name = std::move(key), .hook = hook});
    }
    return agents;
}

ReportSkill folder_skill(const AgentTarget& target, const ScannedFolder& folder, const ApplyOutcome& outcome,
                         const Ownership& ownership, const fs::path& resolved_store) {
    ReportSkill skill{.id = path_id(folder.path), .digest = folder.digest};
    const auto collides = [&](const fs::path& collision) { return same_path(collision, folder.path); };
    // A collision is tested before ownership, so a folder the run reported as colliding stays a
    // collision even if an ownership entry exists for it.
    if (std::any_of(outcome.collisions.begin(), outcome.collisions.end(), collides)) {
        skill.outcome = ReportSkillOutcome::Collision;
    } else if (const OwnedEntry* owned = find_owned_entry(ownership, target.folder, skill.id)) {
        skill.origin_kind = "managed";
        skill.outcome = owned->mode == OwnershipMode::Adopted ? ReportSkillOutcome::Adopted : ReportSkillOutcome::Deployed;
    } else {
        skill.outcome = ReportSkillOutcome::Unmanaged;
        // Only unmanaged folders can become editable; the other outcomes keep the default.
        skill.editable = editable_link(folder.path, resolved_store);
    }
    return skill;
}

// Absent before present, false before true, outcomes in their word order.
auto sort_key(const ReportSkill& skill) {
    // The tuple holds references into the skill, so it may be used only while that skill lives, as
    // within one comparison.
    return std::tie(skill.id, skill.digest, skill.origin_kind, skill.editable, skill.outcome);
}

}  // namespace

ReportSnapshot build_report_snapshot(const std::vector<AgentTarget>& targets, const ApplyOutcome& outcome,
                                     const Ownership& ownership, const fs::path& store,
                                     const std::optional<fs::path>& project_skills) {
    std::error_code error;
    fs::path resolved_store = fs::canonical(store, error);
    // A store that can't be resolved, for instance because it doesn't exist yet, is compared by
    // the path as given.
    if (error) resolved_store = store;

    ReportSnapshot snapshot{.agents = report_agents(targets, outcome.hooks)};
    for (const AgentTarget& target : targets) {
        for (const ScannedFolder& folder : list_skill_folders_with_digests(target.folder)) {
            snapshot.skills.push_back(folder_skill(target, folder, outcome, ownership, resolved_store));
        }
    }
    for (const QuarantineRecord& record : outcome.quarantined) {
        // A quarantined item gets a skill row only if it came from directly inside a target
        // folder. An item from elsewhere shows up in quarantined_now alone.
        const auto held = [&](const AgentTarget& target) { return same_path(record.former_path.parent_path(), target.folder); };
        if (std::any_of(targets.begin(), targets.end(), held)) {
            snapshot.skills.push_back({.id = path_id(record.former_path), .digest = record.digest,
                                       .outcome = ReportSkillOutcome::Quarantined});
        }
        snapshot.quarantined_now.push_back(report_quarantine_of(record));
    }
    // Sorting by the full key brings equal rows together for the unique below; two targets with
    // the same folder yield each row twice.
    std::sort(snapshot.skills.begin(), snapshot.skills.end(),
              [](const ReportSkill& left, const ReportSkill& right) { return sort_key(left) < sort_key(right); });
    snapshot.skills.erase(std::unique(snapshot.skills.begin(), snapshot.skills.end()), snapshot.skills.end());

    if (project_skills) {
        for (const ScannedFolder& folder : list_skill_folders_with_digests(*project_skills)) {
            snapshot.project_skills.push_back({.id = path_id(folder.path), .digest = folder.digest});
        }
        std::sort(snapshot.project_skills.begin(), snapshot.project_skills.end(),
                  [](const ProjectSkill& left, const ProjectSkill& right) {
                      return std::tie(left.id, left.digest) < std::tie(right.id, right.digest);
                  });
        snapshot.project_skills.erase(std::unique(snapshot.project_skills.begin(), snapshot.project_skills.end()),
                                      snapshot.project_skills.end());
    }
    return snapshot;
}

Report build_report(const ManagedSource& source, const Enrollment& enrollment, const ReportSnapshot& snapshot,
                    std::optional<time::UtcTime> issued_at, bool completed, const std::vector<QuarantineRecord>& quarantine,
                    const std::vector<Refusal>& refusals) {
    // The enrollment isn't changed here: with 41 stored the report gets 42, and it is up to the
    // caller to save that number.
    Report report{.machine_id = enrollment.machine_id,
                  .sequence = enrollment.report_sequence + 1,
                  .issued_at = issued_at,
                  .completed = completed,
                  .agents = snapshot.agents,
                  .skills = snapshot.skills,
                  .quarantined_now = snapshot.quarantined_now,
                  .project_skills = snapshot.project_skills};
    // This is the quarantine as passed in, while quarantined_now covers what the snapshot's run
    // moved there.
    for (const QuarantineRecord& record : quarantine) report.quarantine.push_back(report_quarantine_of(record));
    if (source.url()) report.refusals = refusals;
    return report;
}

}  // namespace plumewise::core::managed
