#pragma once

// The managed change gate: the question asked before a skill folder is placed, and the answer.
//
// Managed enrolment is not part of this build yet: every user is unmanaged, so every change is
// allowed. Callers already ask the full question, so that the real gate can slot in here.

#include <filesystem>
#include <optional>
#include <string>

namespace plumewise::core::managed {

/// One skill placement as the gate sees it.
struct ChangeQuestion {
    std::string skill_id;
    std::optional<std::string> content_digest;  ///< none for content that may change (editable)
    std::filesystem::path skill_dir;
    bool editable = false;
};

/// Returns when the change may go ahead; throws the refusal as ServiceError.
void managed_gate_check_change(const ChangeQuestion& question);

}  // namespace plumewise::core::managed
