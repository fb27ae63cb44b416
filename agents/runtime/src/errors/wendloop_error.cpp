/*
 * Turns the failures that can end a run into one exception type whose text starts with a fixed
 * code, then ": " and the details. The named constructors pair a kind with its wording, `from`
 * maps the model client's errors onto them, and `outcome_error` reads a finished run's outcome.
 * The code at the front matters: the event log later cuts the text at its first colon to get the
 * code back.
 */
#include "plumewise/agents/runtime/errors/wendloop_error.hpp"

#include <array>

namespace plumewise::agents::runtime::errors {

namespace {

// Indexed by the numeric value of Kind, so the order here must match the enum. A new kind needs
// its code added at the same time: a value past the end makes `at` throw, and from the noexcept
// code() that would end the program.
constexpr std::array<std::string_view, 7> kCodes = {
    "E_WENDLOOP_NO_API_KEY",      "E_WENDLOOP_LLM_REQUEST_FAILED", "E_WENDLOOP_LLM_ERROR_RESPONSE",
    "E_WENDLOOP_STREAM_PROTOCOL", "E_WENDLOOP_MAX_ITERATIONS",     "E_WENDLOOP_SKILL_PARSE_ERROR",
    "E_WENDLOOP_AGENTS_MD_READ"};

std::string_view code_of(WendloopError::Kind kind) { return kCodes.at(static_cast<std::size_t>(kind)); }

}  // namespace

WendloopError::WendloopError(Kind kind, const std::string& rest)
    : std::runtime_error(std::string(code_of(kind)) + ": " + rest), kind_(kind) {}

std::string_view WendloopError::code() const noexcept { return code_of(kind_); }

WendloopError WendloopError::no_api_key(const std::string& checked) {
    return {Kind::NoApiKey, "API key not found (checked: " + checked + ")"};
}

WendloopError WendloopError::request_failed(const std::string& message) { return {Kind::LlmRequestFailed, message}; }

WendloopError WendloopError::error_response(const std::string& url, std::uint16_t status, const std::string& body) {
    return {Kind::LlmErrorResponse, "HTTP " + std::to_string(status) + " from " + url + ": " + body};
}

WendloopError WendloopError::stream_protocol(std::uint64_t line, const std::string& message) {
    return {Kind::StreamProtocol, "invalid stream event at line " + std::to_string(line) + ": " + message};
}

WendloopError WendloopError::max_iterations(std::uint32_t limit) {
    return {Kind::MaxIterations, "exceeded max iterations (" + std::to_string(limit) + ")"};
}

WendloopError WendloopError::skill_parse_error(const std::string& skill, const std::string& message) {
    return {Kind::SkillParseError, "skill '" + skill + "': " + message};
}

WendloopError WendloopError::agents_md_read(const std::string& message) {
    return {Kind::AgentsMdRead, "failed to read AGENTS.md: " + message};
}

// StreamProtocol leaves the switch and is built by the last return, which gives the function a
// result on its final path too.
WendloopError WendloopError::from(const chat::VessoyError& error) {
    switch (error.kind()) {
        case chat::VessoyError::Kind::NoApiKey:
            return no_api_key(error.text());
        case chat::VessoyError::Kind::LlmRequestFailed:
            return request_failed(error.text());
        case chat::VessoyError::Kind::LlmErrorResponse:
            return error_response(error.url(), error.status(), error.text());
        case chat::VessoyError::Kind::StreamProtocol:
            break;
    }
    return stream_protocol(error.line(), error.text());
}

// Empty means the run ended well enough to be saved. An iteration limit of 5 becomes
// "E_WENDLOOP_MAX_ITERATIONS: exceeded max iterations (5)".
std::optional<WendloopError> outcome_error(const machine::RunOutcome& outcome) {
    if (const auto* limit = std::get_if<machine::IterationLimit>(&outcome)) {
        return WendloopError::max_iterations(limit->limit);
    }
    if (const auto* failed = std::get_if<machine::Failed>(&outcome)) return WendloopError::from(failed->error);
    return std::nullopt;
}

}  // namespace plumewise::agents::runtime::errors
