#pragma once

#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::command {

class RunContext;

/// What runs one registered command. Failures are thrown as the application's typed errors.
class CommandHandler {
public:
    virtual ~CommandHandler() = default;

    /// Runs the command with its validated values, which it owns from now on.
    virtual void run(spec::ValidatedArgs args, RunContext& context) = 0;
};

}  // namespace plumewise::framework::command
