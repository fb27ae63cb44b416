/*
 * Builds the spec of a built-in flag and gives the names under which argument kinds, cardinalities
 * and types appear outside the program's own types. The same value type has three spellings: a
 * lower-case exported one, a capitalized diagnostic one, and a JSON schema type. The returns after
 * the switches serve only values outside the enumerators.
 */
#include "plumewise/framework/spec/command_spec.hpp"

#include "plumewise/foundation/text/debug_text.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::spec {

ArgSpec builtin_flag(std::string name, std::string long_name, std::string help) {
    // The explicit false default gives an absent flag a definite value. Designated initializers
    // must follow the order in which ArgSpec declares its members.
    return ArgSpec{.name = std::move(name),
                   .kind = ArgKind::Flag,
                   .long_name = std::move(long_name),
                   .value_type = ValueType::boolean(),
                   .cardinality = Cardinality::Optional,
                   .default_value = ArgValue::boolean(false),
                   .help = std::move(help)};
}

std::string exported_name(ArgKind kind) {
    switch (kind) {
        case ArgKind::Flag: return "flag";
        case ArgKind::Option: return "option";
        case ArgKind::Positional: return "positional";
    }
    return {};
}

std::string exported_name(Cardinality cardinality) {
    switch (cardinality) {
        case Cardinality::Required: return "required";
        case Cardinality::Optional: return "optional";
        case Cardinality::Repeated: return "repeated";
    }
    return {};
}

std::string exported_name(const ValueType& type) {
    switch (type.kind) {
        case ValueType::Kind::String: return "string";
        case ValueType::Kind::Bool: return "bool";
        case ValueType::Kind::Int: return "int";
        case ValueType::Kind::Float: return "float";
        // The allowed values travel inside the name: json and text give enum:json,text.
        case ValueType::Kind::Enum: return "enum:" + foundation::text::join(type.allowed, ",");
    }
    return {};
}

std::string diagnostic_name(const ValueType& type) {
    switch (type.kind) {
        case ValueType::Kind::String: return "String";
        case ValueType::Kind::Bool: return "Bool";
        case ValueType::Kind::Int: return "Int";
        case ValueType::Kind::Float: return "Float";
        case ValueType::Kind::Enum: {
            std::vector<std::string> values;
            // Each value is quoted before joining, so one that holds a comma or a space stays
            // distinct from its neighbours.
            for (const std::string& value : type.allowed) values.push_back(foundation::text::debug_quoted(value));
            return "Enum([" + foundation::text::join(values, ", ") + "])";
        }
    }
    return {};
}

std::string_view json_schema_type(const ArgSpec& arg) {
    // Repetition is tested before the value type. A repeated flag is a number of occurrences,
    // hence integer; a repeated option is an array whatever its items are. object_argument_error
    // puts this name into its message.
    if (arg.cardinality == Cardinality::Repeated) return arg.kind == ArgKind::Flag ? "integer" : "array";
    switch (arg.value_type.kind) {
        case ValueType::Kind::Bool: return "boolean";
        case ValueType::Kind::Int: return "integer";
        case ValueType::Kind::Float: return "number";
        // An enum is plain text in JSON; choices_for_enums later turns allowed texts into Choice
        // values.
        case ValueType::Kind::Enum:
        case ValueType::Kind::String: return "string";
    }
    return "string";
}

}  // namespace plumewise::framework::spec
