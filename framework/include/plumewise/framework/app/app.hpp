#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/framework/help/about_block.hpp"
#include "plumewise/framework/command/capture_buffer.hpp"
#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/spec/command_spec.hpp"
#include "plumewise/framework/doctor/doctor_check.hpp"
#include "plumewise/framework/help/env_var_table.hpp"
#include "plumewise/framework/parser/parser_definition.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/self_install/self_install.hpp"

namespace plumewise::framework::app {

struct UpdateNoticeContext;

/// A built application: its commands, grammar and settings, ready to run command lines. Made by
/// AppBuilder::build; its registry is read-only from then on.
class App {
public:
    /// Runs one invocation; `args` is the whole command line, program name first. Prints the
    /// top-level help, parser help and version itself. A usage problem is printed here and then
    /// thrown as UsageError; a matched path without a command, and `chat` in a build without it,
    /// throw AppError unprinted; a handler's error propagates unchanged. After success, the
    /// update notice may follow on standard error.
    void run(const std::vector<std::string>& args) const;

    /// "{name} {version}", with " ({commit})" when the build commit is usable.
    std::string version_text() const;

    const std::string& name() const { return name_; }
    const std::string& version() const { return version_; }
    const command::CommandRegistry& registry() const { return *registry_; }
    const std::shared_ptr<const command::CommandRegistry>& shared_registry() const { return registry_; }
    /// The command registered at exactly `segments`, or null.
    const command::CommandEntry* find_command(const std::vector<std::string>& segments) const;
    const std::vector<spec::ArgSpec>& global_options() const { return global_options_; }
    const help::EnvVarTable& env_vars() const { return env_vars_; }
    const command::CommandPath& builtin_namespace() const { return builtin_namespace_; }
    const std::optional<self_install::SelfInstallSettings>& self_install() const { return self_install_; }
    const std::vector<std::shared_ptr<doctor::DoctorCheck>>& doctor_checks() const { return doctor_checks_; }
    /// What the application's configuration loader returned; empty without a loader.
    const std::any& configuration() const { return configuration_; }
    bool suggestions() const { return suggestions_; }

    /// From now on, everything the run loop and handlers print goes to `capture` instead of
    /// standard output (JSON mode); null prints to standard output again.
    void set_capture(std::shared_ptr<command::CaptureBuffer> capture) { capture_ = std::move(capture); }
    const std::shared_ptr<command::CaptureBuffer>& capture() const { return capture_; }

private:
    friend class AppBuilder;
    App() = default;

    void run_matched(const std::vector<std::string>& path, spec::ValidatedArgs command_args,
                     const spec::ValidatedArgs& global_args) const;
    void finish_successfully(const std::vector<std::string>& args) const;

    std::string name_;
    std::string version_;
    std::optional<std::string> git_sha_;
    std::optional<help::AboutBlock> about_;
    std::shared_ptr<const command::CommandRegistry> registry_;
    parser::ParserDefinition parser_;
    std::vector<spec::ArgSpec> global_options_;
    help::EnvVarTable env_vars_;
    command::CommandPath builtin_namespace_;
    std::optional<self_install::SelfInstallSettings> self_install_;
    std::vector<std::shared_ptr<doctor::DoctorCheck>> doctor_checks_;
    std::any configuration_;
    bool suggestions_ = true;
    std::shared_ptr<command::CaptureBuffer> capture_;
    std::shared_ptr<const UpdateNoticeContext> notice_;
    command::RunServices services_;
};

}  // namespace plumewise::framework::app
