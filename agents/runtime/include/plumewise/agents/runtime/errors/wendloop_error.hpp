#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/agents/runtime/machine/machine_io.hpp"

namespace plumewise::agents::runtime::errors {

/// The prefix of a failed tool's error result; a tool failure is a result, never a run error.
inline constexpr std::string_view kToolExecFailedPrefix = "E_WENDLOOP_TOOL_EXEC_FAILED: ";

/// A failure of the built-in agent loop. `what()` is the user-facing text, which begins with the
/// code; the agent adapters classify failures by it.
class WendloopError : public std::runtime_error {
public:
    enum class Kind {
        NoApiKey,
        LlmRequestFailed,
        LlmErrorResponse,
        StreamProtocol,
        MaxIterations,
        SkillParseError,
        AgentsMdRead
    };

    /// "E_WENDLOOP_NO_API_KEY: API key not found (checked: {checked})"
    static WendloopError no_api_key(const std::string& checked);
    /// "E_WENDLOOP_LLM_REQUEST_FAILED: {message}"
    static WendloopError request_failed(const std::string& message);
    /// "E_WENDLOOP_LLM_ERROR_RESPONSE: HTTP {status} from {url}: {body}"
    static WendloopError error_response(const std::string& url, std::uint16_t status, const std::string& body);
    /// "E_WENDLOOP_STREAM_PROTOCOL: invalid stream event at line {line}: {message}"
    static WendloopError stream_protocol(std::uint64_t line, const std::string& message);
    /// "E_WENDLOOP_MAX_ITERATIONS: exceeded max iterations ({limit})"
    static WendloopError max_iterations(std::uint32_t limit);
    /// "E_WENDLOOP_SKILL_PARSE_ERROR: skill '{skill}': {message}"
    static WendloopError skill_parse_error(const std::string& skill, const std::string& message);
    /// "E_WENDLOOP_AGENTS_MD_READ: failed to read AGENTS.md: {message}", whichever file was read.
    static WendloopError agents_md_read(const std::string& message);

    /// The same failure with the loop's code: url, status, body, line and message are kept.
    static WendloopError from(const chat::VessoyError& error);

    Kind kind() const noexcept { return kind_; }
    /// "E_WENDLOOP_NO_API_KEY", ...
    std::string_view code() const noexcept;

private:
    WendloopError(Kind kind, const std::string& rest);

    Kind kind_;
};

/// The error a finished run ends with: none for Done.
std::optional<WendloopError> outcome_error(const machine::RunOutcome& outcome);

}  // namespace plumewise::agents::runtime::errors
