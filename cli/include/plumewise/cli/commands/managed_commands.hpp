#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plumewise/framework/app/app_builder.hpp"
#include "plumewise/framework/spec/command_spec.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::cli {

class CliContext;

/// The options of all five `managed` commands; a name the command does not declare reads as
/// absent or false.
struct ManagedArgs {
    std::optional<std::string> hook;
    bool json = false;
    bool report = false;
    bool timer = false;
    bool system = false;

    static ManagedArgs from_arg_matches(const framework::ValidatedArgs& args);

    bool operator==(const ManagedArgs&) const = default;
};

/// The shape every `managed` command shares: the given summary, syntax and examples, command
/// category managed, no help order, and the flag `json`. Each command appends its own arguments.
framework::CommandSpec managed_command_args(std::string summary, std::string syntax, std::vector<std::string> examples);

// The bodies; each throws on failure. Not built yet: each fails as not available in this build.
void managed_enroll_command(const ManagedArgs& options);
void managed_apply_command(const ManagedArgs& options);
void managed_status_command(const ManagedArgs& options);
void managed_hooks_command(const ManagedArgs& options);
void managed_unenroll_command(const ManagedArgs& options);

/// Registers the five `managed` commands; none passes the managed gate.
void declare_managed_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli
