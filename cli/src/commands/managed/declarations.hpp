#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/managed/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"
#include "plumewise/framework/spec/command_spec.hpp"

namespace plumewise::cli::managed {

/// The shape every `managed` command shares: the given summary, syntax and examples, command
/// category managed, no help order, and the flag `json`. Each command appends its own arguments.
framework::spec::CommandSpec managed_command_args(std::string summary, std::string syntax, std::vector<std::string> examples);

// The bodies; each throws on failure.
void managed_enroll_command(const ManagedArgs& options);
void managed_apply_command(const ManagedArgs& options);
void managed_status_command(const ManagedArgs& options);
void managed_hooks_command(const ManagedArgs& options);
void managed_unenroll_command(const ManagedArgs& options);

/// Registers the five `managed` commands; none passes the managed gate.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::managed
