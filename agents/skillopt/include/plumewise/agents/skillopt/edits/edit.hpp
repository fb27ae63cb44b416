#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::agents::skillopt::edits {

/// Opens a document's protected region; everything before its first occurrence is editable.
inline constexpr std::string_view kProtectedBegin = "<!-- SKILLOPT:PROTECTED:BEGIN -->";
/// Closes the protected region.
inline constexpr std::string_view kProtectedEnd = "<!-- SKILLOPT:PROTECTED:END -->";

enum class EditOp { Append, InsertAfter, Replace, Delete };

/// One text operation proposed by the optimizer, anchored on a quoted piece of the document.
struct Edit {
    EditOp op = EditOp::Append;
    /// The anchor, quoted from the current document.
    std::optional<std::string> target;
    /// What is added, or what takes the anchor's place.
    std::optional<std::string> content;
    /// The optimizer's estimate of the edit's effect; patches are ranked by it.
    double impact = 0;

    bool operator==(const Edit&) const = default;
};

/// An ordered list of edits.
using Patch = std::vector<Edit>;

/// Why an edit could not be applied.
enum class EditError { AnchorNotFound, TargetsProtected, MissingTarget, MissingContent };

/// The variant's name ("AnchorNotFound", ...), as the skip feedback shows it.
std::string_view edit_error_name(EditError error);

}  // namespace plumewise::agents::skillopt::edits
