/*
 * Turns the argument specs of a command into the JSON Schema object that describes a tool's input.
 * Arguments marked as tool input become properties: repeated ones go through repeated_property,
 * the rest through typed_property, and the two differ in which limits they write. An argument's
 * help text is added to either form. Names that a caller must supply are gathered alongside and
 * written only if there are some.
 */
#include "plumewise/framework/mcp/tool_input_schema.hpp"

#include <nlohmann/json.hpp>

namespace plumewise::framework::mcp {

namespace {

using nlohmann::json;

// A minimum of 0 counts as no minimum, so it neither adds a limit nor makes the argument required.
bool has_min_count(const spec::ArgSpec& arg) { return arg.min_values && *arg.min_values > 0; }

json repeated_property(const spec::ArgSpec& arg) {
    json property = {{"type", spec::json_schema_type(arg)}};
    if (arg.kind == spec::ArgKind::Flag) {
        // For a repeated flag the minimum bounds a number, the times it is given; other repeated
        // arguments are lists and bound their length with minItems.
        if (has_min_count(arg)) property["minimum"] = *arg.min_values;
    } else {
        property["items"] = {{"type", "string"}};
        if (has_min_count(arg)) property["minItems"] = *arg.min_values;
    }
    return property;
}

template <typename T>
void set_bounds(json& property, const std::optional<T>& minimum, const std::optional<T>& maximum) {
    if (minimum) property["minimum"] = *minimum;
    if (maximum) property["maximum"] = *maximum;
}

json typed_property(const spec::ArgSpec& arg) {
    json property = {{"type", spec::json_schema_type(arg)}};
    switch (arg.value_type.kind) {
        case spec::ValueType::Kind::Bool: break;
        case spec::ValueType::Kind::Int: set_bounds(property, arg.min_int, arg.max_int); break;
        case spec::ValueType::Kind::Float: set_bounds(property, arg.min_float, arg.max_float); break;
        case spec::ValueType::Kind::Enum: property["enum"] = arg.value_type.allowed; break;
        case spec::ValueType::Kind::String:
            if (arg.pattern) property["pattern"] = *arg.pattern;
            break;
    }
    return property;
}

}  // namespace

json arg_spec_to_json_schema(const std::vector<spec::ArgSpec>& args) {
    json properties = json::object();
    json required = json::array();
    for (const spec::ArgSpec& arg : args) {
        if (!arg.tool_input) continue;
        const bool repeated = arg.cardinality == spec::Cardinality::Repeated;
        json property = repeated ? repeated_property(arg) : typed_property(arg);
        if (!arg.help.empty()) property["description"] = arg.help;
        properties[arg.long_or_name()] = std::move(property);
        if (arg.cardinality == spec::Cardinality::Required || (repeated && has_min_count(arg))) {
            required.push_back(arg.long_or_name());
        }
    }
    json schema = {{"type", "object"}, {"properties", std::move(properties)}};
    if (!required.empty()) schema["required"] = std::move(required);
    return schema;
}

}  // namespace plumewise::framework::mcp
