#include "plumewise/framework/mcp/tool_input_schema.hpp"

#include <nlohmann/json.hpp>

namespace plumewise::framework {

namespace {

using nlohmann::json;

bool has_min_count(const ArgSpec& arg) { return arg.min_values && *arg.min_values > 0; }

json repeated_property(const ArgSpec& arg) {
    json property;
    if (arg.kind == ArgKind::Flag) {
        property["type"] = "integer";
        if (has_min_count(arg)) property["minimum"] = *arg.min_values;
    } else {
        property["type"] = "array";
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

json typed_property(const ArgSpec& arg) {
    json property;
    switch (arg.value_type.kind) {
        case ValueType::Kind::Bool: property["type"] = "boolean"; break;
        case ValueType::Kind::Int:
            property["type"] = "integer";
            set_bounds(property, arg.min_int, arg.max_int);
            break;
        case ValueType::Kind::Float:
            property["type"] = "number";
            set_bounds(property, arg.min_float, arg.max_float);
            break;
        case ValueType::Kind::Enum:
            property["type"] = "string";
            property["enum"] = arg.value_type.allowed;
            break;
        case ValueType::Kind::String:
            property["type"] = "string";
            if (arg.pattern) property["pattern"] = *arg.pattern;
            break;
    }
    return property;
}

}  // namespace

json arg_spec_to_json_schema(const std::vector<ArgSpec>& args) {
    json properties = json::object();
    json required = json::array();
    for (const ArgSpec& arg : args) {
        const bool repeated = arg.cardinality == Cardinality::Repeated;
        json property = repeated ? repeated_property(arg) : typed_property(arg);
        if (!arg.help.empty()) property["description"] = arg.help;
        properties[arg.long_or_name()] = std::move(property);
        if (arg.cardinality == Cardinality::Required || (repeated && has_min_count(arg))) {
            required.push_back(arg.long_or_name());
        }
    }
    json schema = {{"type", "object"}, {"properties", std::move(properties)}};
    if (!required.empty()) schema["required"] = std::move(required);
    return schema;
}

}  // namespace plumewise::framework
