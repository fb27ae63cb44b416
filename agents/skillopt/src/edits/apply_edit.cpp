#include "plumewise/agents/skillopt/edits/apply_edit.hpp"

#include <algorithm>
#include <vector>

namespace plumewise::agents::skillopt::edits {
namespace {

bool is_tolerated_space(char byte) {
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

/// `text` with each white-space run as one blank, and for every byte of it the offset in `text`
/// it came from (a run's blank: the run's first byte).
struct Normalised {
    std::string text;
    std::vector<std::size_t> origin;
};

Normalised normalise(std::string_view text) {
    Normalised result;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!is_tolerated_space(text[at])) {
            // Copied byte by byte: for valid UTF-8 a match starts and ends on a character's
            // first byte, so each byte's own offset is its character's where it matters.
            result.text.push_back(text[at]);
            result.origin.push_back(at);
            continue;
        }
        result.text.push_back(' ');
        result.origin.push_back(at);
        while (at + 1 < text.size() && is_tolerated_space(text[at + 1])) ++at;
    }
    return result;
}

std::string spliced(std::string_view text, std::size_t from, std::size_t to, std::string_view insert) {
    std::string result;
    result.reserve(text.size() - (to - from) + insert.size());
    result.append(text.substr(0, from)).append(insert).append(text.substr(to));
    return result;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> find_whitespace_tolerant(std::string_view text,
                                                                          std::string_view needle) {
    if (needle.empty()) return std::nullopt;
    if (const std::size_t exact = text.find(needle); exact != std::string_view::npos)
        return std::pair{exact, exact + needle.size()};
    const Normalised haystack = normalise(text);
    const std::string wanted = normalise(needle).text;
    const std::size_t found = haystack.text.find(wanted);
    if (found == std::string::npos) return std::nullopt;
    const std::size_t end = found + wanted.size();
    // A match ends just before what follows it, so a trailing blank takes in the whole run.
    return std::pair{haystack.origin[found], end < haystack.origin.size() ? haystack.origin[end] : text.size()};
}

EditOutcome apply_edit(std::string_view text, const Edit& edit) {
    const std::size_t boundary = std::min(text.find(kProtectedBegin), text.size());
    if (edit.op == EditOp::Append) {
        if (!edit.content) return EditError::MissingContent;
        std::string content = *edit.content;
        // The BEGIN marker keeps a line of its own, where the region's readers look for it.
        if (boundary < text.size() && !content.empty() && content.back() != '\n') content.push_back('\n');
        return spliced(text, boundary, boundary, content);
    }
    if (!edit.target) return EditError::MissingTarget;
    if (edit.op != EditOp::Delete && !edit.content) return EditError::MissingContent;
    const auto match = find_whitespace_tolerant(text, *edit.target);
    if (!match) return EditError::AnchorNotFound;
    // Only the start counts: a match may run on into the protected region.
    const auto [start, end] = *match;
    if (start >= boundary) return EditError::TargetsProtected;
    switch (edit.op) {
        case EditOp::InsertAfter: return spliced(text, end, end, *edit.content);
        case EditOp::Replace: return spliced(text, start, end, *edit.content);
        default: return spliced(text, start, end, "");
    }
}

std::string ensure_protected_region(std::string_view text) {
    std::string result(text);
    if (text.find(kProtectedBegin) != std::string_view::npos) return result;
    if (!text.empty() && text.back() != '\n') result.push_back('\n');
    result.append(kProtectedBegin).append("\n\n").append(kProtectedEnd);
    return result;
}

}  // namespace plumewise::agents::skillopt::edits
