#pragma once

#include "plumewise/core/lock/repin_plan.hpp"

namespace plumewise::core::lock {

/// Writes every re-pinnable record's new digests into the files the records name, in place (see
/// toml::replace_string_value), files in path order; returns the plan marked written. Throws
/// ServiceError: Io when a file cannot be read or written, Config "Failed to parse {path}:
/// {error}", InvalidOperation "{path} changed while its digests were re-pinned; run the command
/// again" when a value is no longer the legacy digest planned (that file is not written). Files
/// written before a failure stay written: both digest forms are accepted, and a new run plans
/// from the files as they are.
RepinPlan rewrite_lock_digests(RepinPlan plan);

}  // namespace plumewise::core::lock
