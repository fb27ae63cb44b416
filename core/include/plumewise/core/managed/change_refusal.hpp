#pragma once

// The managed gate as an operation that changes skills asks it, one skill at a time: the caller
// keeps one context for the whole operation and gets a refusal back as a value, so that it can
// decide when to fail.

#include <filesystem>
#include <optional>
#include <string>

#include "plumewise/core/managed/managed_gate.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::managed {

/// The caller's loaded context when it has one, else the user's context loaded now.
SharedManagedLoad managed_context_get_or_load(const SharedManagedLoad& context);

/// Why a usable state refuses a change, and the content digest it judged, when it got that far.
struct SkillRefusal {
    std::string text;
    std::optional<std::string> digest;
};

/// The verdict of an accepted state from `source` on one change: its editable policy, then the
/// digest (given, or of the folder), blocked, then allowed. None when the change may go ahead.
std::optional<SkillRefusal> decide_skill_change(const ManagedState& state, const ManagedSource& source,
                                                const SkillChange& change);

/// None when managed mode allows the change; otherwise the Validation error the gate refuses it
/// with. Records nothing.
std::optional<ServiceError> gate_change_refusal(const ManagedLoad& context, const SkillChange& change);

/// Decides as gate_change_refusal. A refusal by a usable, unexpired state of a URL source that
/// carries a digest is also kept for the next managed report below `data_dir`, when the user has
/// an `enrollment.json` there.
std::optional<ServiceError> record_refusal(const ManagedLoad& context, const SkillChange& change,
                                           const std::filesystem::path& data_dir);

/// The change gate of one operation that may change several skills: the context is the caller's
/// when it passed one, else the user's loaded once here; refusals are recorded only for a context
/// loaded here, the caller's own context being its business.
class ChangeGate {
public:
    explicit ChangeGate(SharedManagedLoad context);

    std::optional<ServiceError> refusal(const SkillChange& change) const;
    const SharedManagedLoad& context() const { return context_; }

private:
    SharedManagedLoad context_;
    std::optional<std::filesystem::path> records_below_;  ///< the data folder, for a context loaded here
};

}  // namespace plumewise::core::managed
