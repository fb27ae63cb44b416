#pragma once

// The one failure the eval commands name that the evaluation engine does not: the engine's own
// errors are converted at the command's end, with every other engine's.

namespace plumewise::cli::eval {

/// A recorded path that is not UTF-8, met while a document is written (foundation's
/// SerializeError), as CliError Config with its text; anything else passes.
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
