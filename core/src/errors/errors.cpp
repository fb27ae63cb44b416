/*
 * Builds the display texts of the execution and service errors and of the skill-not-found message.
 * Each error holds a kind and a variant payload; the kind selects a label, the payload supplies
 * the rest, and the joined text is fixed in the runtime_error base at construction. Changing an
 * error therefore means building a new one and assigning it over the old.
 */
#include "plumewise/core/errors/errors.hpp"

#include <array>

#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::core {

namespace {

// Gives text_payload something lasting to refer to when the payload holds no string.
const std::string kNoDetail;

// The result refers into the payload or to the shared empty string, so it is valid only as long as
// the payload is unchanged.
const std::string& text_payload(const auto& payload) {
    const std::string* text = std::get_if<std::string>(&payload);
    return text ? *text : kNoDetail;
}

// The kind indexes the prefixes, so both must keep the same order. The text after the prefix
// depends on the payload's type, not on the kind.
std::string execution_display(ExecutionError::Kind kind, const auto& payload) {
    static constexpr std::array<const char*, 7> prefixes = {
        "Execution failed: ",
        "Script not found: ",
        "Invalid script content: ",
        "Execution timeout after ",
        "Resource limit exceeded: ",
        "Security violation: ",
        "IO error: ",
    };
    std::string text = prefixes[static_cast<std::size_t>(kind)];
    if (auto* after = std::get_if<std::chrono::nanoseconds>(&payload)) return text + foundation::text::debug_duration(*after);
    if (auto* io = std::get_if<IoError>(&payload)) return text + io->message();
    return text + text_payload(payload);
}

std::string service_display(ServiceError::Kind kind, const auto& payload) {
    // Custom and the kinds after it carry their labels in the detail.
    static constexpr std::array<const char*, 15> prefixes = {
        "Storage error: ",       "Execution error: ", "Validation error: ",  "Event error: ",           "IO error: ",
        "Configuration error: ", "Skill not found: ", "Invalid operation: ", "Skill already indexed: ", "",
        "",                      "",                  "",                    "",                        "",
    };
    std::string text = prefixes[static_cast<std::size_t>(kind)];
    // The nested error's text already has its own label, so both appear, as in: Execution error:
    // Execution failed: x.
    if (auto* execution = std::get_if<ExecutionError>(&payload)) return text + execution->what();
    if (auto* io = std::get_if<IoError>(&payload)) return text + io->message();
    return text + text_payload(payload);
}

}  // namespace

// The base is initialized first, so the text is made from the payload before the payload is moved
// into its member.
ExecutionError::ExecutionError(Kind kind, Payload payload)
    : std::runtime_error(execution_display(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

const std::string& ExecutionError::detail() const { return text_payload(payload_); }

// Zero stands for an error that carries no duration.
std::chrono::nanoseconds ExecutionError::timeout_after() const {
    auto* after = std::get_if<std::chrono::nanoseconds>(&payload_);
    return after ? *after : std::chrono::nanoseconds{0};
}

ServiceError::ServiceError(Kind kind, Payload payload)
    : std::runtime_error(service_display(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

const std::string& ServiceError::detail() const { return text_payload(payload_); }

// The prefix goes between the kind's label and the detail, and repeated calls put the newest
// prefix first. An I/O payload keeps its error code; an execution payload is left as it is.
ServiceError& ServiceError::add_context(std::string_view prefix) {
    if (auto* text = std::get_if<std::string>(&payload_)) {
        *this = ServiceError(kind_, std::string(prefix) + *text);
    } else if (auto* io = std::get_if<IoError>(&payload_)) {
        *this = ServiceError(kind_, IoError(io->code(), std::string(prefix) + io->message()));
    }
    return *this;
}

// Applies only to a text payload and does nothing when the target is Execution or Io, whose
// payloads are not plain text. Callers get no sign that the kind was kept.
ServiceError& ServiceError::set_kind(Kind kind) {
    if (auto* text = std::get_if<std::string>(&payload_); text && kind != Kind::Execution && kind != Kind::Io) {
        *this = ServiceError(kind, *text);
    }
    return *this;
}

std::string SkillNotFoundMessage::to_string() const {
    std::string text = "Skill '" + skill_id + "' not found\n\nSearched locations:\n";
    for (const auto& [path, label] : searched_paths) text += "  - " + path.string() + " (" + label + ")\n";
    text += "\nTry:\n";
    for (const std::string& suggestion : suggestions) text += "  " + suggestion + "\n";
    return text;
}

// Gives a one-line, struct-like form with quoted strings, unlike the multi-line text of to_string.
// Empty lists print as [].
std::string debug_string(const SkillNotFoundMessage& message) {
    std::string paths;
    for (const auto& [path, label] : message.searched_paths) {
        if (!paths.empty()) paths += ", ";
        paths += "(" + foundation::text::debug_quoted(path.string()) + ", " + foundation::text::debug_quoted(label) + ")";
    }
    std::string suggestions;
    for (const std::string& suggestion : message.suggestions) {
        if (!suggestions.empty()) suggestions += ", ";
        suggestions += foundation::text::debug_quoted(suggestion);
    }
    return "SkillNotFoundMessage { skill_id: " + foundation::text::debug_quoted(message.skill_id) + ", searched_paths: [" + paths +
           "], suggestions: [" + suggestions + "] }";
}

}  // namespace plumewise::core
