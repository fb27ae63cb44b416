#pragma once

// The small vocabulary the command declarations are written in: argument builders and the
// handler that reads a command's options record and hands it to the command's body.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/common/command_input.hpp"
#include "plumewise/cli/registration/command_registration.hpp"
#include "plumewise/framework/spec/command_spec.hpp"

namespace plumewise::cli::declaration {

using framework::spec::ArgKind;
using framework::spec::ArgSpec;
using framework::spec::Cardinality;
using framework::spec::ValueType;

inline ArgSpec flag(std::string name, std::string help, std::optional<char> short_letter = std::nullopt) {
    return ArgSpec{.name = std::move(name),
                   .kind = ArgKind::Flag,
                   .short_letter = short_letter,
                   .value_type = ValueType::boolean(),
                   .help = std::move(help)};
}

inline ArgSpec text_option(std::string name, std::string help, Cardinality cardinality = Cardinality::Optional) {
    return ArgSpec{.name = std::move(name),
                   .kind = ArgKind::Option,
                   .value_type = ValueType::string(),
                   .cardinality = cardinality,
                   .help = std::move(help)};
}

inline ArgSpec choice_option(std::string name, std::vector<std::string> words, std::string help) {
    return ArgSpec{.name = std::move(name),
                   .kind = ArgKind::Option,
                   .value_type = ValueType::enumeration(std::move(words)),
                   .help = std::move(help)};
}

inline ArgSpec integer_option(std::string name, std::string help) {
    return ArgSpec{.name = std::move(name), .kind = ArgKind::Option, .value_type = ValueType::integer(), .help = std::move(help)};
}

/// An integer option stored as an unsigned 32-bit number: the framework refuses any value that
/// does not fit (E004 naming the option and the bound), so nothing is ever truncated.
inline ArgSpec u32_option(std::string name, std::string help, Cardinality cardinality = Cardinality::Optional) {
    ArgSpec spec = integer_option(std::move(name), std::move(help));
    spec.cardinality = cardinality;
    spec.min_int = 0;
    spec.max_int = std::numeric_limits<std::uint32_t>::max();
    return spec;
}

inline ArgSpec positional(std::string name, std::string help, Cardinality cardinality = Cardinality::Required) {
    return ArgSpec{.name = std::move(name),
                   .kind = ArgKind::Positional,
                   .value_type = ValueType::string(),
                   .cardinality = cardinality,
                   .help = std::move(help)};
}

inline ArgSpec conflicting_with(ArgSpec spec, std::vector<std::string> others) {
    spec.conflicts_with = std::move(others);
    return spec;
}

/// A command's declaration without a long description.
inline framework::spec::CommandSpec command_spec(std::string summary, std::string syntax, std::optional<std::string> category,
                                                 std::optional<std::uint32_t> help_order, std::vector<std::string> examples,
                                                 std::vector<ArgSpec> args) {
    return framework::spec::CommandSpec{.summary = std::move(summary),
                                        .syntax = std::move(syntax),
                                        .examples = std::move(examples),
                                        .category = std::move(category),
                                        .help_order = help_order,
                                        .args = std::move(args)};
}

/// The four output formats that the listing commands declare as words.
inline std::vector<std::string> output_format_words() { return {"table", "json", "grid", "xml"}; }

/// The handler of a command: reads its options record with `read` and binds it to `body`.
template <typename Options>
registration::BodyFactory bind_body(Options (*read)(const common::CommandInput&), void (*body)(const Options&)) {
    return [read, body](const framework::spec::ValidatedArgs& args, framework::command::RunContext& invocation,
                        const std::shared_ptr<context::CliContext>& context) -> registration::CommandBody {
        return [options = read(common::CommandInput{args, invocation, context}), body] { body(options); };
    };
}

/// Registers the commands in the given order.
inline void register_commands(framework::app::AppBuilder& builder, std::vector<registration::CommandDeclaration> commands,
                              const std::shared_ptr<context::CliContext>& context) {
    for (registration::CommandDeclaration& command : commands) registration::register_command(builder, std::move(command), context);
}

}  // namespace plumewise::cli::declaration
