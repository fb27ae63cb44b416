#pragma once

// Which runtimes (agent programs or the built-in agent) an eval command targets, from its
// `--agent` and `--all` options.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plumewise/agents/evals/errors/eval_failure.hpp"

namespace plumewise::agents::evals::settings {

struct RuntimeSelection {
    std::vector<std::string> keys;
    bool from_all = false;

    friend bool operator==(const RuntimeSelection&, const RuntimeSelection&) = default;
};

/// `what()` is the message the eval commands fail with.
class RuntimeSelectionError : public errors::EvalFailure {
public:
    /// NoSelection and Unavailable are a run's pre-flight's: the selection itself allows both.
    enum class Kind { ConflictingFlags, UnknownId, EmptySet, NoSelection, Unavailable };

    RuntimeSelectionError(Kind kind, const std::string& message) : errors::EvalFailure(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

/// The runnable keys in ascending order.
using AvailableRuntimes = std::function<std::vector<std::string>()>;

/// The requested keys without repeats, in request order, each one runnable (or, with
/// `accept_missing`, a supported runtime that is not installed); with `all` every runnable key.
/// None when neither is given. `available` is asked afresh on each call (the runner's probe unless
/// a test hands in its own). Throws RuntimeSelectionError.
std::optional<RuntimeSelection> select_eval_runtimes(const std::vector<std::string>& agents, bool all,
                                                     const AvailableRuntimes& available = {},
                                                     bool accept_missing = false);

}  // namespace plumewise::agents::evals::settings
