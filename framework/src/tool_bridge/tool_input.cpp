#include "tool_bridge/tool_input.hpp"

#include <algorithm>

#include "plumewise/framework/tool_bridge/tool_bridge.hpp"

namespace plumewise::framework {

namespace {

// A member the tool schema never lists; clients of other tools may still send it.
constexpr std::string_view positional_member = "_positional";

bool is_allowed(const ArgValue& value, const std::vector<std::string>& allowed) {
    return value.is(ArgValue::Kind::String) && std::ranges::find(allowed, value.text()) != allowed.end();
}

// An allowed text becomes a Choice; anything else is left for validation to refuse.
ArgValue as_choice(const ArgValue& value, const std::vector<std::string>& allowed) {
    if (is_allowed(value, allowed)) return ArgValue::choice(value.text());
    if (!value.is(ArgValue::Kind::List)) return value;
    ArgValue::List items;
    items.reserve(value.items().size());
    for (const ArgValue& item : value.items()) items.push_back(is_allowed(item, allowed) ? ArgValue::choice(item.text()) : item);
    return ArgValue::list(std::move(items));
}

}  // namespace

ValidatedArgs tool_input_to_args(const nlohmann::json& input) {
    ValidatedArgs values;
    if (!input.is_object()) return values;
    for (const auto& [name, member] : input.items()) {
        if (name == positional_member) continue;
        if (auto value = arg_value_from_json(member)) values.set(name, std::move(*value));
    }
    return values;
}

void choices_for_enums(ValidatedArgs& values, const std::vector<ArgSpec>& specs) {
    for (const ArgSpec& spec : specs) {
        if (spec.value_type.kind != ValueType::Kind::Enum) continue;
        if (const ArgValue* value = values.get(spec.name)) values.set(spec.name, as_choice(*value, spec.value_type.allowed));
    }
}

}  // namespace plumewise::framework
