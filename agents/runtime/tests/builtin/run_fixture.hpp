/*
 * Gives each test a model server, an environment and scratch folders of its own, and gathers what
 * a run produces. A test queues turns with script(), calls run(), then looks at the RunResult and
 * at the requests the model recorded. The replies must be queued before the run that consumes
 * them. The test parameter decides both the form of the replies and the stream option, so the two
 * agree.
 */
#pragma once

// A built-in run against a scripted model on 127.0.0.1, in a scratch workspace with scratch
// sessions and home folders, once with replies unstreamed and once streamed.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model_script.hpp"
#include "plumewise/agents/runtime/builtin/builtin_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/scripted_model.hpp"

namespace plumewise::agents::runtime::builtin::testing {

namespace events = sdk::events;

// What one call of run() left behind. Either output or error is set, not both; events holds what
// was reported up to that point, also when the run failed.
struct RunResult {
    std::optional<sdk::runner::AgentRunOutput> output;
    std::optional<sdk::runner::RunnerError> error;
    std::vector<events::AgentEvent> events;

    /// The events on standard error: the run's error reports.
    std::size_t error_events() const {
        std::size_t count = 0;
        for (const events::AgentEvent& event : events) count += event.stream == events::OutputStream::Stderr ? 1 : 0;
        return count;
    }
    template <class Payload>
    std::vector<Payload> payloads() const {
        std::vector<Payload> found;
        for (const events::AgentEvent& event : events) {
            if (const auto* payload = std::get_if<Payload>(&event.payload)) found.push_back(*payload);
        }
        return found;
    }
    // Taken from the first SessionStarted event; empty when the run failed before reporting one.
    std::string session_id() const {
        const auto started = payloads<events::SessionStarted>();
        return started.empty() ? std::string() : started.front().session_id;
    }
};

class BuiltinRunTest : public ::testing::TestWithParam<bool> {
protected:
    // Inside the fixture this hides the free function streamed() of model_script.hpp, which
    // script() reaches through reply().
    bool streamed() const { return GetParam(); }

    // Turns are appended to the queue, so several calls in a row build one longer script.
    void script(const std::vector<ScriptedTurn>& turns) {
        for (const ScriptedTurn& turn : turns) model_.enqueue(reply(turn, streamed()));
    }

    foundation::platform::EnvironmentSnapshot environment() const {
        foundation::platform::EnvironmentSnapshot snapshot;
        snapshot.variables = {{"OPENAI_API_KEY", "test-key"},
                              {"TARNEX_LLM_URL", model_.base_url() + "/"},
                              {"TARNEX_SESSIONS_DIR", sessions_.path().string()},
                              {"HOME", home_.path().string()}};
        // Applied last, so a test can replace a default above as well as add a variable. It must
        // fill extra_ before calling run(), which takes a new snapshot each time.
        for (const auto& [name, value] : extra_) snapshot.variables.insert_or_assign(name, value);
        return snapshot;
    }

    RunResult run(const std::string& prompt, sdk::runner::AgentRunOptions options = {}) {
        if (!options.cwd) options.cwd = workspace_.path();
        // Overrides whatever the caller put in options, since the queued replies already have the
        // form the parameter chose.
        options.stream = streamed();
        RunResult result;
        try {
            result.output = run_builtin_agent(
                prompt, options, [&](events::AgentEvent event) { result.events.push_back(std::move(event)); },
                environment());
        } catch (const sdk::runner::RunnerError& error) {
            // Other exception types pass through and fail the test.
            result.error = error;
        }
        return result;
    }

    /// The body of request `index` as JSON.
    nlohmann::json request(std::size_t index) const {
        const auto requests = model_.requests();
        // Indexes start at 0 and count through all runs of the test, not from the latest one.
        if (index >= requests.size()) {
            ADD_FAILURE() << "no request " << index;
            return {};
        }
        return nlohmann::json::parse(requests[index].body);
    }
    /// The names of the tools request `index` offers.
    std::vector<std::string> offered_tools(std::size_t index) const {
        std::vector<std::string> names;
        for (const nlohmann::json& tool : request(index).value("tools", nlohmann::json::array())) {
            names.push_back(tool["function"]["name"]);
        }
        return names;
    }

    plumewise::testing::ScriptedModel model_;
    plumewise::testing::ScratchDir workspace_;
    plumewise::testing::ScratchDir sessions_;
    plumewise::testing::ScratchDir home_;
    std::map<std::string, std::string> extra_;
};

// Becomes the last part of the test's name, as in Replies/ResumeTest.<test>/Streamed.
inline std::string stream_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Streamed" : "Unstreamed";
}

}  // namespace plumewise::agents::runtime::builtin::testing
