/*
 * Builds the errors for reading and writing TOML. The specific read errors only word their problem
 * and hand it to read_error, which puts the position in front when there is one. read_problem goes
 * the other way and strips that position from an error's detail. The two directions share
 * kPositionLead and the ", column " and ": " separators, so a change to the layout has to be made
 * in both.
 */
#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::toml {

namespace {

constexpr std::string_view kPositionLead = "TOML parse error at line ";

std::string located(const std::string& problem, const std::optional<SourcePosition>& position) {
    // Without a position the text is the bare problem, which read_problem later returns as it is.
    if (!position) return problem;
    return std::string(kPositionLead) + std::to_string(position->line) + ", column " +
           std::to_string(position->column) + ": " + problem;
}

std::string backquoted(std::string_view word) { return "`" + std::string(word) + "`"; }

// "`a`" for one accepted word, "one of `a`, `b`" for more.
std::string accepted_list(std::span<const std::string_view> accepted) {
    // An empty list would give just "one of ", so the callers deal with that case first.
    if (accepted.size() == 1) return backquoted(accepted.front());
    std::string list = "one of ";
    for (std::size_t i = 0; i < accepted.size(); ++i) list += (i == 0 ? "" : ", ") + backquoted(accepted[i]);
    return list;
}

}  // namespace

ServiceError read_error(const std::string& problem, std::optional<SourcePosition> position) {
    return ServiceError::toml_read(located(problem, position));
}

ServiceError missing_field_error(std::string_view key, std::optional<SourcePosition> position) {
    return read_error("missing field " + backquoted(key), position);
}

ServiceError unknown_field_error(std::string_view key, std::span<const std::string_view> accepted,
                                 std::optional<SourcePosition> position) {
    std::string problem = "unknown field " + backquoted(key) + ", ";
    // With the single accepted word "a", the field "x" gives "unknown field `x`, expected `a`".
    problem += accepted.empty() ? "there are no fields" : "expected " + accepted_list(accepted);
    return read_error(problem, position);
}

ServiceError invalid_type_error(std::string_view found, std::string_view expected,
                                std::optional<SourcePosition> position) {
    return read_error("invalid type: " + std::string(found) + ", expected " + std::string(expected), position);
}

ServiceError invalid_value_error(std::string_view found, std::string_view expected,
                                 std::optional<SourcePosition> position) {
    return read_error("invalid value: " + std::string(found) + ", expected " + std::string(expected), position);
}

ServiceError unknown_variant_error(std::string_view name, std::span<const std::string_view> accepted,
                                   std::optional<SourcePosition> position) {
    std::string problem = "unknown variant " + backquoted(name) + ", ";
    problem += accepted.empty() ? "there are no variants" : "expected " + accepted_list(accepted);
    return read_error(problem, position);
}

ServiceError no_variant_matched_error(std::string_view enum_name, std::optional<SourcePosition> position) {
    return read_error("data did not match any variant of untagged enum " + std::string(enum_name), position);
}

std::string read_problem(const ServiceError& error) {
    const std::string& text = error.detail();
    // Text with no position in front is already the bare problem.
    if (!text.starts_with(kPositionLead)) return text;
    // "TOML parse error at line L, column C: {problem}"
    const std::size_t column = text.find(", column ", kPositionLead.size());
    // Searching from the column onward finds the separator before the problem, so a later colon,
    // as in "invalid type: ...", stays part of the result. A failed first search is passed on as
    // npos.
    const std::size_t end = column == std::string::npos ? column : text.find(": ", column);
    // Skips the two characters of ": "; if the layout doesn't match, the whole text is returned.
    return end == std::string::npos ? text : text.substr(end + 2);
}

ServiceError write_error(const std::string& message) { return ServiceError::toml_write(message); }

}  // namespace plumewise::core::toml
