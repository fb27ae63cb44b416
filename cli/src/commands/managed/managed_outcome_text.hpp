#pragma once

// The text form of an apply's outcome, shared by enroll, apply and `managed status --report`.

#include <string>
#include <string_view>

#include "plumewise/core/managed/deployment_records.hpp"

namespace plumewise::cli::managed {

/// "Sign-in needed: ..." as the outcome and the status show it.
inline constexpr std::string_view kSignInSentence =
    "Sign-in needed: the credential command didn't give a token the source accepts. Run `plumewise managed apply` "
    "in a terminal to sign in.";

/// "Blocked", "NotAllowed", "Modified".
std::string_view quarantine_reason_name(core::managed::QuarantineReason reason);

/// The outcome's lines, joined with line feeds, no final one.
std::string print_managed_outcome(const core::managed::ApplyOutcome& outcome);

}  // namespace plumewise::cli::managed
