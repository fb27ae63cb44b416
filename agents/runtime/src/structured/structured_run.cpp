/*
 * Runs an agent until its reply yields JSON that passes the request's schema, then turns that
 * value into a report. run_agent_events renders the prompt once and loops: attempt runs the agent,
 * joins its final texts and extracts the JSON block. Failures travel as AgentRunError, whose kind
 * steers the loop: ValidationFailed leads to another run with the errors quoted in the prompt,
 * until the retries are used up, while the other kinds leave at once. The factories at the end
 * build each kind's message and attach its details.
 */
#include "plumewise/agents/runtime/structured/structured_run.hpp"

#include <algorithm>

#include "plumewise/agents/runtime/loop/builtin_event_log.hpp"
#include "plumewise/agents/sdk/structured/json_block.hpp"
#include "plumewise/agents/sdk/structured/template_text.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::structured {

namespace {

namespace events = sdk::events;
namespace text = sdk::structured;

constexpr std::string_view kLogTarget = "plumewise_agents::runner";

/// The final assistant texts in sequence order; the built-in agent's final texts for its key.
std::string reply_text(std::vector<events::AgentEvent> run_events, bool builtin) {
    // The sort is stable, so events that share a seq keep the order in which they arrived.
    std::stable_sort(run_events.begin(), run_events.end(),
                     [](const events::AgentEvent& a, const events::AgentEvent& b) { return a.seq < b.seq; });
    std::string reply;
    for (const events::AgentEvent& event : run_events) {
        if (builtin) {
            if (const auto* final = std::get_if<events::TarnexTextFinal>(&event.payload)) reply += final->content;
        } else if (const auto* message = std::get_if<events::StreamMessage>(&event.payload);
                   message && message->role == events::StreamRole::Assistant &&
                   message->phase == events::StreamPhase::Final) {
            reply += message->text;
        }
    }
    return reply;
}

// Builds on the first rendered prompt, not on the previous retry prompt, so the text holds just
// the latest failed response and its errors however many retries there are.
std::string retry_prompt(const std::string& rendered, const AgentRunError& failure) {
    std::string prompt = rendered + "\n\n## Previous response\n" + failure.response() + "\n\n## Validation errors\n";
    for (const std::string& error : failure.errors()) prompt += "- " + error + "\n";
    return prompt + "\n\nPlease respond again. Your response MUST contain a single ```json block matching the schema.";
}

/// The text of a member as a report slot shows it.
std::string slot_text(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Compact JSON, so an array shows as [1,2]. The replace handler matters: with the default one,
    // dump throws on a string that is not valid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reply_report(const AgentRequest& request, const nlohmann::json& value) {
    // Without render_report the report is the value itself, pretty-printed. Otherwise an object's
    // members each become a slot, while any other value fills only report_body.
    if (!request.render_report) return text::to_pretty_json(value);
    text::TemplateVariables variables;
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) variables.emplace_back(name, slot_text(member));
    }
    variables.emplace_back("report_body", text::to_pretty_json(value));
    try {
        return text::render_template(request.report_template.value_or(""), variables);
    } catch (const text::TemplateSlotMissing& missing) {
        throw AgentRunError::report_template_slot_missing(missing.name());
    }
}

/// One run of the agent on `prompt`: the validated value, or the failure of its reply.
nlohmann::json attempt(const std::string& prompt, const AgentRequest& request, const AgentCallOptions& options,
                       const dispatch::AgentRunSettings& settings) {
    sdk::runner::AgentRunOptions run_options;
    run_options.model = options.model;
    run_options.cwd = options.cwd;
    if (options.timeout) run_options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(*options.timeout);
    dispatch::AgentRunResult result = dispatch::run_agent_events_blocking_task(run_options, prompt, settings);
    if (result.ended_processes > 0) {
        core::logging::warn(kLogTarget, "ended {} process(es) that the agent left running agent_key={}",
                            result.ended_processes, settings.agent_key);
    }
    // The error has to be ruled out first, because result.output is dereferenced below without a
    // check of its own.
    if (result.error) throw AgentRunError::invocation(*result.error);
    const std::string reply = reply_text(std::move(result.events), settings.agent_key == loop::kBuiltinAgentKey);
    // A nonzero exit counts as a failed run only when there is no reply. If text did arrive, it is
    // validated as usual and the exit code is ignored.
    if (reply.empty() && result.output->exit_code != 0) {
        throw AgentRunError::run_failed(result.output->exit_code, result.output->stderr_bytes);
    }
    try {
        return text::extract_json_block(reply, request.schema);
    } catch (const text::ValidationFailed& failed) {
        // The response and its errors travel with the exception, because retry_prompt quotes both
        // in the next prompt.
        throw AgentRunError::validation_failed(failed.response(), failed.errors());
    }
}

}  // namespace

AgentRunError AgentRunError::template_slot_missing(const std::string& name) {
    AgentRunError error(Kind::TemplateSlotMissing, "template slot missing: '" + name + "'");
    error.slot_ = name;
    return error;
}

AgentRunError AgentRunError::invocation(const sdk::runner::RunnerError& runner_error) {
    AgentRunError error(Kind::Invocation, std::string("agent invocation failed: ") + runner_error.what());
    error.runner_error_ = runner_error;
    return error;
}

AgentRunError AgentRunError::validation_failed(std::string response, std::vector<std::string> errors) {
    // The message is joined from the errors before they are moved into the exception below.
    AgentRunError error(Kind::ValidationFailed, "validation failed: " + foundation::text::join(errors, "; "));
    error.response_ = std::move(response);
    error.errors_ = std::move(errors);
    return error;
}

AgentRunError AgentRunError::max_retries_exceeded(AgentRunError last) {
    AgentRunError error(Kind::MaxRetriesExceeded, std::string("max retries exceeded; last error: ") + last.what());
    // Held through a pointer, as a class cannot contain an object of its own type by value. The
    // message above must be built first, since this moves `last` away.
    error.last_ = std::make_shared<const AgentRunError>(std::move(last));
    return error;
}

AgentRunError AgentRunError::report_template_slot_missing(const std::string& name) {
    AgentRunError error(Kind::ReportTemplateSlotMissing, "report template slot missing: '" + name + "'");
    error.slot_ = name;
    return error;
}

AgentRunError AgentRunError::run_failed(std::int32_t exit_code, std::string_view stderr_text) {
    // The last line says why: an agent program's error, or the built-in agent's one line.
    std::string_view text = foundation::text::trim_unicode_white_space(stderr_text);
    // Trimming comes first so that a final newline does not leave an empty last line: "a\nfatal:
    // b\n" becomes "a\nfatal: b", and then "fatal: b".
    if (const std::size_t end = text.rfind('\n'); end != std::string_view::npos) text.remove_prefix(end + 1);
    constexpr std::size_t kShownBytes = 2000;
    // The cut counts bytes and may split a character, so the conversion to UTF-8 comes after it.
    std::string shown = foundation::text::to_utf8_lossy(std::string(text.substr(0, kShownBytes)));
    if (shown.empty()) shown = "no error output";
    return AgentRunError(Kind::RunFailed, "agent run failed (exit " + std::to_string(exit_code) + "): " + shown);
}

AgentReply run_agent_events(const AgentRequest& request, const AgentCallOptions& options,
                            const dispatch::AgentRunSettings& base) {
    std::string rendered;
    try {
        // No variables are passed, so a slot that needs a value ends the call here, before any
        // agent has run.
        rendered = text::render_template(request.prompt, {});
    } catch (const text::TemplateSlotMissing& missing) {
        throw AgentRunError::template_slot_missing(missing.name());
    }
    dispatch::AgentRunSettings settings = base;
    settings.agent_key = options.agent_key;
    std::string prompt = rendered;
    // Counts runs from 1, and the count is returned with the reply.
    for (std::uint32_t number = 1;; ++number) {
        try {
            nlohmann::json value = attempt(prompt, request, options, settings);
            // Braced initialisers are evaluated left to right, so the report is made from the
            // value before it is moved. A report slot failure thrown here also lands in the catch
            // below, which passes it on without another run.
            return {reply_report(request, value), std::move(value), number};
        } catch (const AgentRunError& failure) {
            if (failure.kind() != AgentRunError::Kind::ValidationFailed) throw;
            // With max_retries 2, the failures of runs 1 and 2 lead to a retry and that of run 3
            // ends the loop. With 0, the first failure is rethrown unwrapped, as nothing was
            // retried.
            if (number > request.max_retries) {
                if (request.max_retries == 0) throw;
                throw AgentRunError::max_retries_exceeded(failure);
            }
            prompt = retry_prompt(rendered, failure);
        }
    }
}

}  // namespace plumewise::agents::runtime::structured
