/*
 * Works out how far an agent run was cut off from project and user settings, and finds a place for
 * the workspace of a failed case. Output text goes through agent_init_line, whose JSON feeds
 * build_isolation_report_from_init; a caller that already holds the init object can start there.
 * The scopes come from the outcome and the agent key, while version and skills come from what the
 * agent printed, so either half can be missing without the other. Retaining a workspace shares no
 * state with the report.
 */
#include "plumewise/agents/evals/isolation/isolation_report.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/kinds/agent_kind.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::isolation {

namespace {

namespace fs = std::filesystem;
using artifacts::IsolationLevel;
using artifacts::IsolationReport;
using sdk::kinds::AgentKind;

// Starts from full isolation and lets the branches lower only the user scope, so project scope
// stays Isolated for every agent, even an unknown one. A branch that lowers the scope gives a
// degrade reason and leaves the mechanism unset.
void fill_scopes(IsolationReport& report, std::string_view agent_key, bool scratch_codex_home) {
    report.project_scope = IsolationLevel::Isolated;
    report.user_scope = IsolationLevel::Isolated;
    const std::optional<AgentKind> kind = AgentKind::from_key(agent_key);
    // An unknown key becomes nullopt, which equals no enumerator, so it falls through to the
    // Unsupported branch together with kinds not named here.
    const auto value = kind ? std::optional(kind->value()) : std::nullopt;
    if (value == AgentKind::Claude) {
        report.mechanism = "--setting-sources project";
    } else if (value == AgentKind::Codex && scratch_codex_home) {
        // This branch must stay ahead of the plain Codex one, which would otherwise also catch
        // runs that did get a scratch home.
        report.mechanism = "scratch CODEX_HOME";
    } else if (value == AgentKind::Codex) {
        report.user_scope = IsolationLevel::Inherited;
        report.degrade_reason = "scratch CODEX_HOME could not be allocated; codex user scope not isolated";
    } else if (value == AgentKind::Pi) {
        report.mechanism = "--no-skills --skill";
    } else if (value == AgentKind::Tarnex) {
        report.mechanism = "AgentConfig.skills_dirs override";
    } else {
        report.user_scope = IsolationLevel::Unsupported;
        report.degrade_reason = "agent '" + std::string(agent_key) + "' has no user-scope isolation mechanism";
    }
}

}  // namespace

IsolationReport build_isolation_report(std::string_view agent_key, const IsolationOutcome& outcome,
                                       std::string_view agent_stdout) {
    return build_isolation_report_from_init(agent_key, outcome, agent_init_line(agent_stdout));
}

IsolationReport build_isolation_report_from_init(std::string_view agent_key, const IsolationOutcome& outcome,
                                                 const std::optional<nlohmann::json>& init) {
    // Inherited is the starting claim: a run that did not ask for isolation, was degraded earlier
    // or has no work folder keeps it for both scopes.
    IsolationReport report{.requested = outcome.requested,
                           .project_scope = IsolationLevel::Inherited,
                           .user_scope = IsolationLevel::Inherited,
                           .degrade_reason = outcome.degrade_reason};
    // Requiring an empty degrade reason also means fill_scopes cannot overwrite one that the
    // outcome brought along.
    if (outcome.requested && !outcome.degrade_reason && outcome.work_dir) {
        fill_scopes(report, agent_key, outcome.scratch_codex_home);
        report.workspace_root = outcome.work_dir;
    }
    if (init) {
        if (const auto version = init->find("version"); version != init->end() && version->is_string())
            report.agent_version = version->get<std::string>();
        const auto skills = init->find("skills");
        // The agent's traits decide first, so a "skills" array from an agent not known to list
        // them at start is ignored.
        if (AgentKind::traits_of(agent_key).lists_skills_at_start && skills != init->end() && skills->is_array()) {
            for (const nlohmann::json& skill : *skills) {
                const nlohmann::json* name = &skill;
                // An entry may be a plain string or an object with a name: ["a", {"name": "b"}, 7]
                // yields "a" and "b". The contains check is needed because operator[] on a const
                // object must not be given a missing key.
                if (skill.is_object()) name = skill.contains("name") ? &skill["name"] : nullptr;
                if (name != nullptr && name->is_string()) report.ambient_skills.push_back(name->get<std::string>());
            }
        }
    }
    return report;
}

// Each line is made valid UTF-8 on its own (a line end never splits a character), so that the
// output is not copied whole; a line that does not start with a brace is no object and is neither
// repaired nor parsed, nor is one far longer than an init line, whose parse would take many times
// its size.
std::optional<nlohmann::json> agent_init_line(std::string_view bytes) {
    constexpr std::size_t kLongestInitLine = 1024 * 1024;
    std::size_t start = 0;
    // Lives outside the loop body because the line view may point into it after a repair.
    std::string repaired;
    while (start < bytes.size()) {
        // Without a further line end, find gives npos and min turns it into the text's size; start
        // then lands one past the end and the loop stops.
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        const std::size_t brace = line.find_first_not_of(" \t\r");
        if (brace == std::string_view::npos || line[brace] != '{' || line.size() > kLongestInitLine) continue;
        if (!foundation::text::is_valid_utf8(line)) line = repaired = foundation::text::to_utf8_lossy(line);
        line = foundation::text::trim_unicode_white_space(line);
        // With exceptions off, broken JSON comes back as a discarded value, which is no object, so
        // the search moves on to the next line.
        const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
        // The null defaults let a missing or non-string member compare unequal instead of
        // throwing.
        if (value.is_object() && value.value("type", nlohmann::json()) == "system" &&
            value.value("subtype", nlohmann::json()) == "init") {
            return value;
        }
    }
    return std::nullopt;
}

RetainedWorkspace retain_failed_workspace(const fs::path& scratch, std::string_view case_id, const fs::path& retain_dir) {
    const std::string base = "workspace-" + std::string(case_id);
    fs::path target = retain_dir / base;
    std::error_code error;
    // Looks at the link itself, so a dangling link also counts as a taken name. For case "a" the
    // names tried are workspace-a, workspace-a-2, workspace-a-3.
    for (int n = 2; fs::exists(fs::symlink_status(target, error)); ++n) target = retain_dir / (base + "-" + std::to_string(n));
    fs::path location = scratch;
    fs::create_directories(retain_dir, error);
    if (!error) {
        // A failed rename, for instance across file systems, is not fatal: the location stays the
        // scratch path, and the notice names wherever the files really are.
        fs::rename(scratch, target, error);
        if (!error) location = target;
    }
    return {.location = location,
            .notice = "eval: retained failed isolated workspace for case '" + std::string(case_id) + "' at " +
                      location.string()};
}

}  // namespace plumewise::agents::evals::isolation
