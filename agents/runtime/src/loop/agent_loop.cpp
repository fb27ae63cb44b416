/*
 * Runs the built-in agent for one prompt: it opens a session, prepares skills, prompt and tools,
 * drives the machine to an outcome, then saves the new turns and returns the output. One emit
 * callback feeds both the local list from which the session turns are built and the caller's sink,
 * which logs and forwards. A WendloopError from preparation or the outcome becomes an output with
 * exit code 1, while session load errors, a passed deadline and a failing consumer leave as a
 * RunnerError. Only a run without an outcome error reaches the save.
 */
#include "plumewise/agents/runtime/loop/agent_loop.hpp"

#include <chrono>
#include <optional>
#include <system_error>

#include "plumewise/agents/runtime/errors/loop_step_error.hpp"
#include "plumewise/agents/runtime/errors/wendloop_error.hpp"
#include "plumewise/agents/runtime/loop/loop_driver.hpp"
#include "plumewise/agents/runtime/sessions/session_store.hpp"
#include "plumewise/agents/runtime/sessions/session_turns.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::agents::runtime::loop {

namespace {

namespace fs = std::filesystem;
using sdk::runner::AgentRunOutput;
using sdk::runner::RunnerError;

// The error_code form of current_path is used so that a current folder that cannot be read gives
// "." and not an exception.
fs::path working_folder(const sdk::runner::AgentRunOptions& options) {
    if (options.cwd) return *options.cwd;
    std::error_code error;
    fs::path current = fs::current_path(error);
    return error ? fs::path(".") : current;
}

/// The session to resume, or a new one with no turns yet.
sessions::SessionFile open_session(const sdk::runner::AgentRunOptions& options, const fs::path& folder,
                                   const std::string& cwd_text) {
    if (!options.session_id) {
        // One clock reading fills both times, so they are equal in a new session.
        const std::string now = sessions::utc_timestamp_now();
        return {sessions::new_session_id(), std::string(kBuiltinAgentKey), now, now, cwd_text, {}};
    }
    try {
        return sessions::SessionStore::load(folder, *options.session_id);
    } catch (const sessions::SessionLoadError& error) {
        // A missing session is reported apart from one that exists but cannot be loaded.
        if (error.kind() == sessions::SessionLoadError::Kind::NotFound) throw RunnerError::session_not_found(error.id());
        throw RunnerError::session_load_failed(error.id(), error.what());
    }
}

void save_session(sessions::SessionFile session, const fs::path& folder, const std::string& cwd_text) {
    try {
        sessions::SessionStore::save(folder, session);
    } catch (const std::exception&) {
        // A session that cannot be saved does not fail the run.
    }
    // Has its own try block, so it is attempted even when the save above threw.
    try {
        sessions::SessionStore::write_index(folder, cwd_text, session.session_id);
    } catch (const std::exception&) {
    }
}

/// The set-up events: the harness snapshot when asked for, the persona's removed tools.
void emit_set_up(const config::AgentConfig& config, const PreparedLoop& prepared, const EmitStep& emit) {
    if (config.harness_snapshot) {
        std::vector<std::string> skill_names;
        for (const skills::SkillEntry& skill : prepared.skills) skill_names.push_back(skill.name);
        emit(machine::HarnessSnapshot{config.model, prepared.system_prompt, prepared.registry.definitions(),
                                      std::move(skill_names), prompt::loop_trace_event(config)});
    }
    // No hook is sent when nothing was removed, so its absence tells the consumer that the policy
    // left the tools as they were.
    if (!prepared.registry.removed().empty()) {
        emit(machine::Hook{machine::HookPhase::RunStart, machine::HookAction::Modified, "persona_tool_policy",
                           nlohmann::json{{"removed", prepared.registry.removed()}}});
    }
}

// Successful and failed runs both end here, so a consumer that threw during the run outranks
// either result: its error is thrown in place of the output.
AgentRunOutput output_of(const BuiltinEventSink& sink, std::int32_t exit_code, std::string stderr_text) {
    if (sink.failure()) throw *sink.failure();
    const BuiltinEventLog& log = sink.log();
    return {.usage = log.usage(), .stdout_bytes = log.stdout_text(), .stderr_bytes = std::move(stderr_text),
            .quota = log.quota(), .exit_code = exit_code};
}

AgentRunOutput failed_run(const errors::WendloopError& error, BuiltinEventSink& sink) {
    // An Error event may already have gone out while the machine was driven; the log remembers
    // that, and a second one would repeat the failure to the consumer and in stderr. With a failed
    // consumer the sink would drop the event in any case.
    if (!sink.failure() && !sink.log().error_seen()) {
        sink.emit(machine::Error{runtime_error_code_kind(error.what()), error.what()});
    }
    return output_of(sink, 1, error.what());
}

}  // namespace

AgentRunOutput run_agent_loop(const std::string& prompt, const sdk::runner::AgentRunOptions& options,
                              config::AgentConfig config, std::shared_ptr<const chat::LlmClient> client,
                              const fs::path& sessions_folder, BuiltinEventSink& sink) {
    // The same time limit as an agent program's, from the start of the run.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The steady clock keeps the limit unaffected by changes to the system time. Without a timeout
    // the deadline stays empty and the driver's checks never throw.
    if (options.timeout) deadline = std::chrono::steady_clock::now() + *options.timeout;
    const fs::path workdir = working_folder(options);
    const std::string cwd_text = foundation::text::display_path(workdir);
    // Comes before the first event, so an unknown session id throws without the consumer having
    // heard of a run.
    sessions::SessionFile session = open_session(options, sessions_folder, cwd_text);
    // Sent before preparation, which can fail, so that the consumer has the session id even for a
    // run that ends there.
    sink.session_started(session.session_id);
    config.harness_snapshot = options.harness_snapshot;

    // The events the session turns are built from. Text deltas are left out: the turns take the
    // final texts, and a long streamed reply would otherwise be kept whole a second time.
    std::vector<machine::LoopEvent> events;
    const EmitStep emit = [&](const machine::LoopEvent& event) {
        if (!std::holds_alternative<machine::TextDelta>(event)) events.push_back(event);
        sink.emit(event);
    };
    // An optional, because the value is made inside the try block but used by the rest of the
    // function.
    std::optional<PreparedLoop> prepared;
    try {
        prepared = prepare_loop(config, client, std::make_shared<skills::SkillDirSource>());
    } catch (const errors::WendloopError& error) {
        return failed_run(error, sink);
    }
    // Earlier turns come first and the new prompt last. For a new session the turns are empty and
    // the prompt is the whole conversation.
    machine::Conversation conversation = sessions::session_turns_to_messages(session.turns);
    conversation.push_back({.content = prompt, .role = machine::Role::User});
    emit_set_up(config, *prepared, emit);

    machine::VessoyMachine machine(machine_config(config, *prepared), std::move(conversation));
    tools::ToolContext context = tools::make_tool_context(workdir, config.allowed_roots);
    // A caller's variable replaces one of the same name already in the context.
    for (const auto& [name, value] : options.extra_environment) context.command_environment[name] = value;
    // The driver takes the deadline from this context for model requests as well as for tools, so
    // this one assignment limits both.
    context.deadline = deadline;
    std::optional<machine::RunOutcome> outcome;
    try {
        outcome = drive_machine(machine, {config, *client, prepared->registry, context}, emit);
    } catch (const errors::LoopStepError& error) {
        // Other step errors go on to the caller unchanged. Reading *options.timeout below is valid
        // because the context has a deadline only when a timeout was given.
        if (error.kind() != errors::LoopStepError::Kind::DeadlinePassed) throw;
        // As an agent program's run past its time: what was printed so far, nothing saved.
        throw RunnerError::timed_out(sink.log().stdout_text(), sink.log().stderr_text(), *options.timeout);
    }
    // Returns before the turns are built, so a failed run adds nothing to the stored session.
    if (const std::optional<errors::WendloopError> error = errors::outcome_error(*outcome)) return failed_run(*error, sink);

    // The event list started empty in this call, so these are the turns of this run alone; they go
    // after the ones loaded from the session.
    std::vector<sessions::SessionTurn> turns = sessions::build_session_turns(prompt, events);
    session.turns.insert(session.turns.end(), std::make_move_iterator(turns.begin()), std::make_move_iterator(turns.end()));
    // A new session keeps its creation time here; only a resumed one gets a later time.
    if (options.session_id) session.updated_at = sessions::utc_timestamp_now();
    // Copied first because the session is moved into the save, and the closing line still needs
    // the id.
    const std::string id = session.session_id;
    save_session(std::move(session), sessions_folder, cwd_text);
    // The session line is added to the returned stderr only; it is not an event, and the log does
    // not hold it.
    return output_of(sink, 0, sink.log().stderr_text() + "\tSession: " + id + "\n");
}

}  // namespace plumewise::agents::runtime::loop
