/*
 * Turns argument values into text, builds them from JSON, and checks them against a declared type.
 * JSON conversion and type check go through lists by recursion, while to_text refuses a list.
 * arg_value_from_json never produces a Choice, so a text meant for an enum argument does not pass
 * fits until it has been converted.
 */
#include "plumewise/framework/spec/arg_value.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "plumewise/framework/spec/command_spec.hpp"
#include "plumewise/framework/spec/number_text.hpp"

namespace plumewise::framework::spec {

std::string to_text(const ArgValue& value) {
    switch (value.kind()) {
        case ArgValue::Kind::Bool:
            return value.bool_value() ? "true" : "false";
        case ArgValue::Kind::String:
        case ArgValue::Kind::Choice:
            return value.text();
        case ArgValue::Kind::Int:
            return std::to_string(value.int_value());
        case ArgValue::Kind::Count:
            return std::to_string(value.count_value());
        case ArgValue::Kind::Float:
            return format_float(value.float_value());
        case ArgValue::Kind::List:
            break;
    }
    // Reached by a List, which has no single text form.
    throw std::logic_error("not implemented: use args.get_list(); List cannot be round-tripped through Display");
}

std::optional<ArgValue> arg_value_from_json(const nlohmann::json& json) {
    switch (json.type()) {
        case nlohmann::json::value_t::boolean:
            return ArgValue::boolean(json.get<bool>());
        case nlohmann::json::value_t::number_integer:
            return ArgValue::integer(json.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: {
            auto number = json.get<std::uint64_t>();
            // The JSON parser stores non-negative integers as unsigned, so a plain 5 comes through
            // here. Values up to 9223372036854775807 stay integers; 9223372036854775808 becomes a
            // Float, which may lose digits but does not wrap to a negative number.
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return ArgValue::integer(static_cast<std::int64_t>(number));
            return ArgValue::floating(static_cast<double>(number));
        }
        case nlohmann::json::value_t::number_float:
            return ArgValue::floating(json.get<double>());
        case nlohmann::json::value_t::string:
            return ArgValue::string(json.get<std::string>());
        case nlohmann::json::value_t::array: {
            ArgValue::List items;
            // Elements without a counterpart are left out, so [1, null, 2] becomes a list of two
            // and later items move up.
            for (const auto& element : json)
                if (auto item = arg_value_from_json(element)) items.push_back(std::move(*item));
            return ArgValue::list(std::move(items));
        }
        default:
            // Null and objects have no ArgValue, and the caller has to decide what their absence
            // means.
            return std::nullopt;
    }
}

// Kinds must match exactly, with no widening: an Int does not fit a Float type.
bool fits(const ArgValue& value, const ValueType& type) {
    using Type = ValueType::Kind;
    switch (value.kind()) {
        case ArgValue::Kind::Bool:
            return type.kind == Type::Bool;
        case ArgValue::Kind::String:
            return type.kind == Type::String;
        case ArgValue::Kind::Int:
            return type.kind == Type::Int;
        case ArgValue::Kind::Float:
            return type.kind == Type::Float;
        case ArgValue::Kind::Choice:
            // Only the kind is compared here; the text is not looked up in the allowed values.
            return type.kind == Type::Enum;
        case ArgValue::Kind::Count:
            return true;
        case ArgValue::Kind::List:
            // Each item must fit the same type, so an empty list fits any type.
            for (const ArgValue& item : value.items())
                if (!fits(item, type)) return false;
            return true;
    }
    return false;
}

}  // namespace plumewise::framework::spec
