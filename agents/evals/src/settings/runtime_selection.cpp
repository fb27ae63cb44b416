/*
 * Decides which agent runtimes an eval uses, from a list of named agents or a flag for all of
 * them. Contradictory flags are refused before the available runtimes are looked up, and the names
 * are then checked against that lookup. The result is empty when neither was asked for, which
 * leaves the choice to the caller.
 */
#include "plumewise/agents/evals/settings/runtime_selection.hpp"

#include <algorithm>

#include "plumewise/agents/sdk/kinds/agent_kind.hpp"
#include "plumewise/agents/sdk/runner/agent_availability.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::agents::evals::settings {

namespace {

using SelectionKind = RuntimeSelectionError::Kind;

bool contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

std::optional<RuntimeSelection> select_eval_runtimes(const std::vector<std::string>& agents, bool all,
                                                     const AvailableRuntimes& available, bool accept_missing) {
    if (all && !agents.empty()) {
        throw RuntimeSelectionError(SelectionKind::ConflictingFlags,
                                    "RUNTIME_CONFLICTING_FLAGS: --agent and --all are mutually exclusive; use one or the other");
    }
    if (!all && agents.empty()) return std::nullopt;
    // The caller can supply its own lookup; an empty one falls back to the SDK's. It runs once, so
    // the checks and the error text below use the same list.
    const std::vector<std::string> runnable = available ? available() : sdk::runner::runnable_agent_keys();
    if (all) {
        if (runnable.empty()) {
            throw RuntimeSelectionError(SelectionKind::EmptySet,
                                        "RUNTIME_EMPTY_SET: --all resolved to no runtimes. Install at least one "
                                        "tarnex-supported runtime (e.g. codex, claude).");
        }
        return RuntimeSelection{runnable, true};
    }
    std::vector<std::string> keys;
    std::vector<std::string> unknown;
    for (const std::string& key : agents) {
        // Repeats are dropped and the order of first mention is kept. Naming codex, foo, codex
        // gives one key and, if foo is not known, one unknown name.
        if (contains(keys, key) || contains(unknown, key)) continue;
        // accept_missing also admits a key the SDK knows as an agent kind but that is not runnable
        // here. A key unknown to both is still refused.
        const bool selectable = contains(runnable, key) || (accept_missing && sdk::kinds::AgentKind::from_key(key));
        (selectable ? keys : unknown).push_back(key);
    }
    // Thrown after the loop so that the message lists all unknown names together.
    if (!unknown.empty()) {
        throw RuntimeSelectionError(SelectionKind::UnknownId, "RUNTIME_UNKNOWN_ID: Unknown runtime ID(s): " +
                                                         foundation::text::join(unknown, ", ") +
                                                         ". Available: " + foundation::text::join(runnable, ", "));
    }
    return RuntimeSelection{keys, false};
}

}  // namespace plumewise::agents::evals::settings
