#pragma once

// Short forms of what recurs in the command tree's declarations: common arguments (anything
// beyond them is written out with designated initialisers) and the wiring of a handler that
// reads an options record and hands it to the command's body.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/cli/output/arg_access.hpp"
#include "plumewise/cli/registration/command_registration.hpp"
#include "plumewise/framework/command_spec.hpp"

namespace plumewise::cli {

/// An optional text option.
inline framework::ArgSpec text_option(std::string name, std::string help) {
    return framework::ArgSpec{.name = std::move(name), .help = std::move(help)};
}

/// A required text option.
inline framework::ArgSpec required_text_option(std::string name, std::string help) {
    return framework::ArgSpec{.name = std::move(name), .cardinality = framework::Cardinality::Required,
                              .help = std::move(help)};
}

/// An optional boolean switch without a default: absent reads as false.
inline framework::ArgSpec flag(std::string name, std::string help) {
    return framework::ArgSpec{.name = std::move(name), .kind = framework::ArgKind::Flag,
                              .value_type = framework::ValueType::boolean(), .help = std::move(help)};
}

/// A required text positional.
inline framework::ArgSpec required_positional(std::string name, std::string help) {
    return framework::ArgSpec{.name = std::move(name), .kind = framework::ArgKind::Positional,
                              .cardinality = framework::Cardinality::Required, .help = std::move(help)};
}

/// The global `--skills-dir` and `--global` of the running command line.
struct GlobalScope {
    std::optional<std::filesystem::path> skills_dir;
    bool global = false;

    friend bool operator==(const GlobalScope&, const GlobalScope&) = default;
};

inline GlobalScope global_scope_of(const framework::RunContext& invocation) {
    return GlobalScope{global_skills_dir(invocation), global_scope_option(invocation)};
}

/// What a handler that reads the command line's global options sees besides the arguments; the
/// context is null unless the command uses the core service.
struct HandlerInputs {
    GlobalScope scope;
    std::shared_ptr<CliContext> context;
};

/// A command whose handler reads only its arguments: `read` builds the options, `body` the body.
template <typename Options>
CommandDeclaration plain_command(framework::CommandPath path, framework::CommandSpec spec,
                                 Options (*read)(const framework::ValidatedArgs&), CommandBody (*body)(Options)) {
    return CommandDeclaration{
        .path = std::move(path),
        .spec = std::move(spec),
        .uses_service = false,
        .make_body = [read, body](const framework::ValidatedArgs& args, framework::RunContext&,
                                  const std::shared_ptr<CliContext>&) { return body(read(args)); },
    };
}

/// A command whose handler also reads the global options and, with `uses_service`, carries the
/// shared command context to its body.
template <typename Options>
CommandDeclaration scoped_command(framework::CommandPath path, framework::CommandSpec spec, bool uses_service,
                                  Options (*read)(const framework::ValidatedArgs&, HandlerInputs),
                                  CommandBody (*body)(Options)) {
    return CommandDeclaration{
        .path = std::move(path),
        .spec = std::move(spec),
        .uses_service = uses_service,
        .make_body = [read, body](const framework::ValidatedArgs& args, framework::RunContext& invocation,
                                  const std::shared_ptr<CliContext>& context) {
            return body(read(args, HandlerInputs{global_scope_of(invocation), context}));
        },
    };
}

/// Registers the declarations in their order; the first the builder refuses throws.
inline void register_commands(framework::AppBuilder& builder, std::vector<CommandDeclaration> declarations,
                              const std::shared_ptr<CliContext>& context) {
    for (CommandDeclaration& declaration : declarations) register_command(builder, std::move(declaration), context);
}

}  // namespace plumewise::cli
