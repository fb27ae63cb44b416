#pragma once

// The managed gate as an operation that changes skills asks it, one skill at a time: the caller
// keeps one context for the whole operation and gets a refusal back as a value, so that it can
// decide when to fail.

#include <filesystem>
#include <optional>

#include "plumewise/core/managed/managed_gate.hpp"
#include "plumewise/core/model/errors.hpp"

namespace plumewise::core::managed {

/// The caller's loaded context when it has one, else the user's context loaded now.
ManagedLoad managed_context_get_or_load(const std::optional<ManagedLoad>& context);

/// None when managed mode allows the change; otherwise the Validation error the gate refuses it
/// with, decided as managed_gate_check_change decides.
std::optional<ServiceError> gate_change_refusal(const ManagedLoad& context, const SkillChange& change);

/// Decides as gate_change_refusal. A refusal is meant to be kept for the next managed report
/// below `data_dir`; managed reports are not built yet, so nothing is kept.
std::optional<ServiceError> record_refusal(const ManagedLoad& context, const SkillChange& change,
                                           const std::filesystem::path& data_dir);

}  // namespace plumewise::core::managed
