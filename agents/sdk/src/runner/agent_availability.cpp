/*
 * Finds out which agents can be started by running their programs with --version, and remembers
 * the name that answered. is_agent_runnable does the probing, the two list functions call it key
 * by key, and program_to_launch reads the remembered name to start the same program. The memory is
 * shared by the whole process behind a mutex and holds successes only. It saves a launch from
 * probing again, but each availability check probes anew.
 */
#include "plumewise/agents/sdk/runner/agent_availability.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "plumewise/agents/sdk/runner/executable_resolution.hpp"
#include "plumewise/foundation/process/child_process.hpp"

namespace plumewise::agents::sdk::runner {

namespace {

using kinds::AgentKind;
namespace process = foundation::process;

// The limit holds for one name, so a kind with three names may take up to 4.5 seconds to be found
// missing.
constexpr std::chrono::milliseconds kProbeLimit{1500};

// The name that answered the probe, per kind and PATH, since a kind has several names and the
// launch must use the one that exists.
class ProbedNames {
public:
    // PATH is part of the key, so after it changes the earlier answers no longer match and are not
    // used.
    void remember(AgentKind kind, std::string name) {
        std::lock_guard lock(mutex_);
        names_[{kind.value(), current_path()}] = std::move(name);
    }

    std::optional<std::string> find(AgentKind kind) {
        std::lock_guard lock(mutex_);
        auto found = names_.find({kind.value(), current_path()});
        if (found == names_.end()) return std::nullopt;
        return found->second;
    }

private:
    static std::string current_path() {
        const char* path = std::getenv("PATH");
        // getenv gives null for an unset variable, from which no std::string may be built; unset
        // and empty PATH thus share one key.
        return path ? path : "";
    }

    std::mutex mutex_;
    std::map<std::pair<int, std::string>, std::string> names_;
};

ProbedNames& probed_names() {
    static ProbedNames names;
    return names;
}

// Only the exit status counts. The null input keeps a program that reads its stdin from waiting on
// the caller's terminal.
bool answers_version(std::string_view name) {
    process::ChildCommand command{
        .argv = {resolve_agent_executable(name), "--version"},
        .stdin_mode = process::Input::Null,
        .stdout_mode = process::Output::Discard,
        .stderr_mode = process::Output::Discard,
        .time_limit = kProbeLimit,
    };
    try {
        return process::run_child(command).succeeded();
    } catch (const process::ProcessError&) {
        return false;  // not startable: a miss
    }
}

}  // namespace

bool is_agent_runnable(std::string_view key) {
    std::optional<AgentKind> kind = AgentKind::from_key(key);
    if (!kind) return false;
    // Counts as runnable without a probe, so no name is remembered for it.
    if (*kind == AgentKind::Tarnex) return true;
    for (std::string_view name : kind->program_names()) {
        if (answers_version(name)) {
            probed_names().remember(*kind, std::string(name));
            return true;
        }
    }
    return false;
}

// The span is a cursor: a key is dropped before it is probed, so the next call goes on behind the
// last hit. With codex, claude, gemini and only claude present, the first call returns "claude"
// and leaves gemini.
std::optional<std::string> first_runnable_agent(std::span<const std::string_view>& keys) {
    while (!keys.empty()) {
        std::string_view key = keys.front();
        keys = keys.subspan(1);
        if (is_agent_runnable(key)) return std::string(key);
    }
    return std::nullopt;
}

std::vector<std::string> runnable_agent_keys() {
    static constexpr std::array<std::string_view, 7> kProbeOrder = {"codex", "claude", "gemini", "opencode",
                                                                    "cursor", "pi", "tarnex"};
    std::span<const std::string_view> keys = kProbeOrder;
    std::vector<std::string> runnable;
    while (std::optional<std::string> key = first_runnable_agent(keys)) runnable.push_back(std::move(*key));
    // Callers get the keys in alphabetical order, not in probe order.
    std::sort(runnable.begin(), runnable.end());
    return runnable;
}

std::string program_to_launch(AgentKind kind, std::string_view fallback) {
    // A program the user named for the launched name wins over whatever the probe found on PATH.
    if (has_explicit_program(fallback)) return std::string(fallback);
    if (std::optional<std::string> name = probed_names().find(kind)) return *name;
    // With a single name there is nothing to choose, so the probe is spared. A successful probe
    // normally stores its name, which the second find picks up; if none was stored, the fallback
    // is used.
    if (kind.program_names().size() > 1 && is_agent_runnable(kind.key())) {
        if (std::optional<std::string> name = probed_names().find(kind)) return *name;
    }
    return std::string(fallback);
}

}  // namespace plumewise::agents::sdk::runner
