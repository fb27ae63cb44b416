#pragma once

// Hands a handler's reader an argument map directly, the way a dispatch would, for the cases a
// command line cannot reach (values of another kind, a missing required argument).

#include <memory>
#include <utility>

#include "commands/common/command_input.hpp"
#include "plumewise/framework/spec/validated_args.hpp"
#include "plumewise/testing/recording_context.hpp"

namespace plumewise::cli::testing {

/// What `reader` makes of `args` under the global options `globals`.
template <typename Options>
Options read_with(Options (*reader)(const common::CommandInput&), const framework::spec::ValidatedArgs& args,
                  const framework::spec::ValidatedArgs& globals = {}, std::shared_ptr<context::CliContext> context = nullptr) {
    plumewise::testing::RecordingContext invocation;
    invocation.globals = globals;
    return reader(common::CommandInput{args, invocation, std::move(context)});
}

}  // namespace plumewise::cli::testing
