#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::command {

/// The text of the value under `name` when it is a String, or also a Choice when `choice_too`;
/// nothing for an absent name or another member.
inline std::optional<std::string> text_arg(const spec::ValidatedArgs& args, std::string_view name, bool choice_too = true) {
    const spec::ArgValue* value = args.get(name);
    if (value == nullptr) return std::nullopt;
    if (value->is(spec::ArgValue::Kind::String) || (choice_too && value->is(spec::ArgValue::Kind::Choice))) return value->text();
    return std::nullopt;
}

/// The texts of a repeated option in the order given; empty when it is absent.
inline std::vector<std::string> text_list_arg(const spec::ValidatedArgs& args, std::string_view name) {
    std::vector<std::string> texts;
    const spec::ArgValue* value = args.get(name);
    if (value == nullptr) return texts;
    if (!value->is(spec::ArgValue::Kind::List)) {
        if (value->is(spec::ArgValue::Kind::String)) texts.push_back(value->text());
        return texts;
    }
    for (const spec::ArgValue& item : value->items())
        if (item.is(spec::ArgValue::Kind::String)) texts.push_back(item.text());
    return texts;
}

}  // namespace plumewise::framework::command
