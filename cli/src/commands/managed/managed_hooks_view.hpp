#pragma once

// What `managed hooks` shows: this user's session-start hooks and timer, or with `--system` the
// entries an administrator adds for every user. Both only read.

#include <string>

#include "commands/managed/managed_environment.hpp"

namespace plumewise::cli::managed {

/// The user view, as text or as the JSON document.
std::string user_hooks_view(const ManagedEnvironment& environment, bool json);

/// The administrator view; `timer_kind` is this platform's scheduler, none without one.
std::string system_hooks_view(const ManagedEnvironment& environment, std::optional<core::managed::TimerKind> timer_kind,
                              bool json);

}  // namespace plumewise::cli::managed
