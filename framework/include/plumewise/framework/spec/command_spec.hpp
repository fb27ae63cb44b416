#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/spec/arg_value.hpp"

namespace plumewise::framework::spec {

enum class ArgKind {
    Flag,        ///< a switch without a value
    Option,      ///< takes a value after its long or short name
    Positional,
};

enum class Cardinality {
    Required,  ///< must be present
    Optional,  ///< at most once
    Repeated,  ///< any number of times: values collected into a List, a flag counted
};

/// The type of each value of an argument.
struct ValueType {
    enum class Kind { String, Bool, Int, Float, Enum };

    Kind kind = Kind::String;
    std::vector<std::string> allowed;  ///< Enum only, in declaration order

    static ValueType string() { return {Kind::String, {}}; }
    static ValueType boolean() { return {Kind::Bool, {}}; }
    static ValueType integer() { return {Kind::Int, {}}; }
    static ValueType floating() { return {Kind::Float, {}}; }
    static ValueType enumeration(std::vector<std::string> values) { return {Kind::Enum, std::move(values)}; }

    bool operator==(const ValueType&) const = default;
};

/// One argument of a command. Options default to kind option, cardinality optional and value type
/// String; see `builtin_flag` for the framework's own flags.
struct ArgSpec {
    std::string name;  ///< key in ValidatedArgs, parser id, "--{name}" in messages, help placeholder
    ArgKind kind = ArgKind::Option;
    std::optional<std::string> long_name;  ///< falls back to `name`
    std::optional<char> short_letter;
    ValueType value_type;
    Cardinality cardinality = Cardinality::Optional;
    std::optional<ArgValue> default_value;  ///< never a List
    std::string help;
    std::optional<std::string> pattern;  ///< a String value must match it somewhere
    std::optional<std::int64_t> min_int;
    std::optional<std::int64_t> max_int;
    std::optional<double> min_float;
    std::optional<double> max_float;
    std::optional<std::size_t> min_values;  ///< least number of values of a repeated argument
    std::vector<std::string> conflicts_with;
    std::vector<std::string> requires_args;  ///< names that must be given whenever this one is
    /// The help's name for the value ("--hook <id>"); falls back to `name`.
    std::optional<std::string> value_name;
    /// False for an argument of the command line alone: it is left out of the tool's input schema
    /// and a tool call's value for it is ignored.
    bool tool_input = true;

    /// The long name used on the command line: `long_name`, else `name`.
    const std::string& long_or_name() const { return long_name ? *long_name : name; }
};

/// A Bool flag, cardinality optional, whose default is false: the form of the built-ins' flags.
ArgSpec builtin_flag(std::string name, std::string long_name, std::string help);

struct EnvVarSpec {
    std::string name;
    std::string description;
};

struct ExitCodeSpec {
    std::int32_t code = 0;
    std::string description;
};

/// The declaration of one command; its path and id are given at registration.
struct CommandSpec {
    std::string summary;
    std::optional<std::string> description;  ///< long help
    std::optional<std::string> syntax;       ///< shown after the help as "Syntax: ..."
    std::vector<std::string> examples;
    std::optional<std::string> category;
    std::optional<std::uint32_t> help_order;  ///< none sorts after every number
    bool hidden = false;
    std::optional<std::string> deprecated;
    std::optional<std::string> notes;
    std::vector<std::string> aliases;         ///< one segment (relative) or a full "a/b" path
    std::vector<std::string> hidden_aliases;  ///< accepted, never shown
    std::vector<ArgSpec> args;                ///< in declaration order
    std::vector<EnvVarSpec> env_vars;
    std::vector<ExitCodeSpec> exit_codes;
};

/// A command group: a path prefix under which commands are registered; it has no handler.
struct GroupSpec {
    std::optional<std::uint32_t> help_order;
    std::string summary;
    std::optional<std::string> category;
    bool hidden = false;
};

// Names in the exported command surface: "flag", "required", "string", "enum:a,b", ...
std::string exported_name(ArgKind kind);
std::string exported_name(Cardinality cardinality);
std::string exported_name(const ValueType& type);

/// The type's name in messages that name an expected type: "String", ..., Enum(["a", "b"]).
std::string diagnostic_name(const ValueType& type);

/// The JSON Schema type of the argument as a tool's input: "string", "integer", "number" or
/// "boolean"; "array" for one that takes several values, "integer" for a flag given a count.
std::string_view json_schema_type(const ArgSpec& arg);

}  // namespace plumewise::framework::spec
