#pragma once

// The engine's failures as the eval commands' own, converted in this one place.

namespace plumewise::cli::eval {

/// The engine's failures (settings, suite, checks, selection, artifacts, judging and its
/// judgments files, runs, scorecards), whose `what()` is the command's message, as CliError Config; anything else passes.
[[noreturn]] void rethrow_as_config_error();

template <typename Call>
auto eval_call(Call call) -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        rethrow_as_config_error();
    }
}

}  // namespace plumewise::cli::eval
