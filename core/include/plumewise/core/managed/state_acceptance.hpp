#pragma once

// Which signed state an apply run works with: the one just fetched from the source when it
// verifies, else the last accepted one kept in state.dsse.

#include <optional>
#include <string>

#include "plumewise/core/managed/apply_input.hpp"
#include "plumewise/core/managed/deployment_records.hpp"
#include "plumewise/core/managed/managed_client.hpp"
#include "plumewise/core/managed/managed_state.hpp"

namespace plumewise::core::managed {

/// What the requests of one run share: its clients (none without https) and its credential.
struct RunConnection {
    std::optional<ManagedClients> clients;
    ManagedHttpContext http;
};

/// The input's clients; a builder that fails is the failure ("https", "can't set up https:
/// <error>") and the run goes on without them.
std::optional<ManagedClients> connect_managed_run(const ApplyInput& input, ApplyOutcome& outcome);

/// The envelope from the source: no fetch at all with a sign-in problem (it is the error); a path
/// source read as a regular file of at most 8 MiB and one byte; "can't fetch the managed state
/// from <url>: https isn't available" without clients; else a GET on the source's address.
Fetched<std::string> fetch_managed_state(const ApplyInput& input, const RunConnection& connection,
                                         const std::optional<std::string>& sign_in_problem);

struct AcceptedState {
    ManagedState state;
    /// Why the fetched state wasn't used (the error's display text): the saved state serves.
    std::optional<std::string> problem;
};

/// A fetched state that verifies is saved to state.dsse before it is used (a failed write ends
/// the run with Io). Otherwise the saved state, verified again, serves with the fetch's or the
/// verification's error as its problem; without one that verifies, that error ends the run.
AcceptedState accept_managed_state(const ApplyInput& input, const AcceptanceRecord& acceptance,
                                   const Fetched<std::string>& fetched);

}  // namespace plumewise::core::managed
