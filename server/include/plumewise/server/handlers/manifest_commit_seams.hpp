#pragma once

// The seams of a manifest edit's commit, apart from the routes that take them and the commit that
// runs them, so that neither of the two includes the other.

#include <functional>

#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::server::handlers {

/// Where a test steps into the commit of a manifest edit.
struct ManifestCommitSeams {
    /// After the manifest was read and the change prepared, before the writer lease is taken.
    std::function<void()> before_lease;
    /// After the save (or its refusal), before the lease is released.
    std::function<void(core::project_state::WriterLease&)> before_release;
};

}  // namespace plumewise::server::handlers
