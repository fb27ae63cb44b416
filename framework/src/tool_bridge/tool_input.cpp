/*
 * Prepares JSON tool arguments for validation. object_argument_error inspects the raw JSON,
 * tool_input_to_args converts it, and the last two functions fit the values to the argument specs
 * in place. Apart from the object check, nothing here refuses a value; unsuitable ones are passed
 * on for validation to judge.
 */
#include "tool_bridge/tool_input.hpp"

#include <algorithm>

#include "plumewise/framework/tool_bridge/tool_bridge.hpp"

namespace plumewise::framework::tool_bridge {

namespace {

// A member the tool schema never lists; clients of other tools may still send it.
constexpr std::string_view positional_member = "_positional";

// Matches a String only, so a value that is already a Choice passes through as_choice unchanged.
bool is_allowed(const spec::ArgValue& value, const std::vector<std::string>& allowed) {
    return value.is(spec::ArgValue::Kind::String) && std::ranges::find(allowed, value.text()) != allowed.end();
}

// An allowed text becomes a Choice; anything else is left for validation to refuse.
spec::ArgValue as_choice(const spec::ArgValue& value, const std::vector<std::string>& allowed) {
    if (is_allowed(value, allowed)) return spec::ArgValue::choice(value.text());
    if (!value.is(spec::ArgValue::Kind::List)) return value;
    spec::ArgValue::List items;
    items.reserve(value.items().size());
    // Items are converted one by one: with only json allowed, ["json", "xml"] becomes a Choice and
    // a String.
    for (const spec::ArgValue& item : value.items()) items.push_back(is_allowed(item, allowed) ? spec::ArgValue::choice(item.text()) : item);
    return spec::ArgValue::list(std::move(items));
}

}  // namespace

spec::ValidatedArgs tool_input_to_args(const nlohmann::json& input) {
    spec::ValidatedArgs values;
    // Input that is not an object yields no values, just like an empty one.
    if (!input.is_object()) return values;
    for (const auto& [name, member] : input.items()) {
        if (name == positional_member) continue;
        // Null and object members are skipped, so sending null equals leaving the argument out.
        if (auto value = spec::arg_value_from_json(member)) values.set(name, std::move(*value));
    }
    return values;
}

std::optional<std::string> object_argument_error(const nlohmann::json& input, const std::vector<spec::ArgSpec>& specs) {
    if (!input.is_object()) return std::nullopt;
    for (const spec::ArgSpec& spec : specs) {
        const auto member = input.find(spec.long_or_name());
        // An argument that is not tool input is passed over, since drop_command_line_only removes
        // it anyway.
        if (!spec.tool_input || member == input.end() || !member->is_object()) continue;
        return "invalid value type for '--" + spec.name + "': expected " + std::string(spec::json_schema_type(spec)) +
               ", got object";
    }
    return std::nullopt;
}

void choices_for_enums(spec::ValidatedArgs& values, const std::vector<spec::ArgSpec>& specs) {
    for (const spec::ArgSpec& spec : specs) {
        if (spec.value_type.kind != spec::ValueType::Kind::Enum) continue;
        // as_choice builds the new value before set replaces the one the pointer leads to.
        if (const spec::ArgValue* value = values.get(spec.name)) values.set(spec.name, as_choice(*value, spec.value_type.allowed));
    }
}

void drop_command_line_only(spec::ValidatedArgs& values, const std::vector<spec::ArgSpec>& specs) {
    for (const spec::ArgSpec& spec : specs) {
        if (spec.tool_input) continue;
        // A client may send the argument under either name, so both are removed.
        values.erase(spec.name);
        values.erase(spec.long_or_name());
    }
}

}  // namespace plumewise::framework::tool_bridge
