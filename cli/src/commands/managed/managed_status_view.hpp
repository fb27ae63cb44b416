#pragma once

// `managed status` as text and as its JSON document.

#include <string>

#include "plumewise/core/managed/managed_status.hpp"

namespace plumewise::cli::managed {

/// The status text; with `report`, the last apply's outcome lines and the report body too.
std::string status_text(const core::managed::ManagedStatus& status, bool report);

/// The status document, keys sorted at every level, pretty-printed.
std::string status_json(const core::managed::ManagedStatus& status);

/// The report the next delivery would send, pretty-printed, or "null".
std::string status_report_json(const core::managed::ManagedStatus& status);

}  // namespace plumewise::cli::managed
