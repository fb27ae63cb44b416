/*
 * Decides which checks apply to a case and whether an agent's trace can show their outcome.
 * for_agent turns an agent key into two capability flags, which unobservable_reason later weighs
 * against the kind of a check. checks_for_case filters the checks by case and makes sure that a
 * skill check is among them. The small accessors visit the variant, so that callers can read the
 * name, the required flag and the cases without knowing the kind.
 */
#include "plumewise/agents/evals/evaluation/check_selection.hpp"

#include <algorithm>
#include <type_traits>

#include "plumewise/agents/sdk/kinds/agent_kind.hpp"

namespace plumewise::agents::evals::evaluation {

namespace {

using sdk::kinds::AgentKind;

// Both flags only feed unobservable_reason: a false one can turn a check into "not observable",
// while a true one leaves it to be evaluated.
struct BackendFlags {
    bool decodes_tool_use;
    bool has_skill_tool;
};

BackendFlags flags_of(AgentKind kind) {
    switch (kind.value()) {
        case AgentKind::Claude: return {.decodes_tool_use = true, .has_skill_tool = true};
        case AgentKind::Codex:
        case AgentKind::Pi:
        case AgentKind::Tarnex: return {.decodes_tool_use = true, .has_skill_tool = false};
        case AgentKind::Gemini:
        case AgentKind::OpenCode:
        case AgentKind::Cursor: return {.decodes_tool_use = false, .has_skill_tool = false};
    }
    // A kind without a case above is taken to be fully observable, the same answer for_agent gives
    // for a key it does not know. Its checks are then evaluated and not set aside.
    return {.decodes_tool_use = true, .has_skill_tool = true};
}

// Returns a reference into `check`, which must outlive it. The lambda's written return type
// matters: without it, the list would be copied and the reference would dangle.
const checks::CaseList& cases_of(const CheckDefinition& check) {
    return std::visit([](const auto& kind) -> const checks::CaseList& { return kind.cases; }, check.kind);
}

std::string no_tool_use(const ObservabilityContext& context, std::string_view consequence) {
    return "backend '" + context.agent_key + "' decodes no tool-use frames, so " + std::string(consequence);
}

}  // namespace

// `work_dir` is left unset here and in neutral(). Until a caller fills it in, skill checks match a
// path by its text alone and do not resolve relative ones.
ObservabilityContext ObservabilityContext::for_agent(std::string_view agent_key,
                                                     std::optional<std::string> document_path) {
    const std::optional<AgentKind> kind = AgentKind::from_key(agent_key);
    const BackendFlags flags = kind ? flags_of(*kind) : BackendFlags{.decodes_tool_use = true, .has_skill_tool = true};
    return {.document_path = std::move(document_path),
            .agent_key = std::string(agent_key),
            .decodes_tool_use = flags.decodes_tool_use,
            .has_skill_tool = flags.has_skill_tool};
}

ObservabilityContext ObservabilityContext::neutral() {
    return {.document_path = std::nullopt, .agent_key = "unknown", .decodes_tool_use = true, .has_skill_tool = true};
}

std::string_view kind_name(const CheckDefinition& check) {
    return std::visit(
        [](const auto& kind) -> std::string_view {
            using Kind = std::decay_t<decltype(kind)>;
            // The names end up in results as `check_name`. Each view refers to a string literal
            // and so stays valid after the check is gone. A new kind needs its own line here.
            if constexpr (std::is_same_v<Kind, checks::TriggerExpectation>) return "trigger_expectation";
            if constexpr (std::is_same_v<Kind, checks::CommandContains>) return "command_contains";
            if constexpr (std::is_same_v<Kind, checks::SkillInvoked>) return "skill_invoked";
            if constexpr (std::is_same_v<Kind, checks::FileExists>) return "file_exists";
            if constexpr (std::is_same_v<Kind, checks::MaxToolCalls>) return "max_tool_calls";
        },
        check.kind);
}

bool is_required(const CheckDefinition& check) {
    return std::visit([](const auto& kind) { return kind.required; }, check.kind);
}

bool applies_to_case(const CheckDefinition& check, std::string_view case_id) {
    const checks::CaseList& cases = cases_of(check);
    // No list means every case, whereas an empty list means none.
    return !cases || std::ranges::find(*cases, case_id) != cases->end();
}

std::optional<std::string> unobservable_reason(const CheckDefinition& check, const ObservabilityContext& context) {
    if (const auto* skill = std::get_if<checks::SkillInvoked>(&check.kind)) {
        if (!context.decodes_tool_use) return no_tool_use(context, "skill invocation cannot be observed");
        // Without a skill name or path on the check, only a call of the skill tool or the
        // context's document could match. When both of those are missing too, a "not found" would
        // say nothing about the run. Any one of the four is enough to evaluate the check.
        if (!skill->skill && !skill->path && !context.has_skill_tool && !context.document_path) {
            return "backend '" + context.agent_key +
                   "' has no `Skill` tool and no document path was given, so there is nothing to match; set `skill` "
                   "or `path` on the check, or run the case with skill isolation";
        }
        return std::nullopt;
    }
    if (std::holds_alternative<checks::MaxToolCalls>(check.kind) && !context.decodes_tool_use) {
        return no_tool_use(context, "the tool count is always zero and the limit cannot be exceeded");
    }
    // The remaining kinds can be judged for every agent, since they search the trace text or look
    // at the file system and need no decoded tool use.
    return std::nullopt;
}

std::vector<CheckDefinition> checks_for_case(const std::vector<CheckDefinition>& checks, std::string_view case_id,
                                             bool should_trigger) {
    std::vector<CheckDefinition> applying;
    for (const CheckDefinition& check : checks) {
        if (applies_to_case(check, case_id)) applying.push_back(check);
    }
    // Looks at the filtered list, so a skill check meant for another case does not suppress the
    // default one for this case.
    const bool has_skill_check = std::ranges::any_of(
        applying, [](const CheckDefinition& check) { return std::holds_alternative<checks::SkillInvoked>(check.kind); });
    if (!has_skill_check) {
        // The default names neither skill nor path, so any skill call or a mention of the
        // context's document satisfies it. With `should_trigger` false it passes only if neither
        // occurs.
        applying.push_back({.kind = checks::SkillInvoked{.expected = should_trigger,
                                                         .required = true,
                                                         .cases = std::vector<std::string>{std::string(case_id)}}});
    }
    return applying;
}

}  // namespace plumewise::agents::evals::evaluation
