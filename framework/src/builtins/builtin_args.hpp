#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework {

/// The text of the value under `name` when it is a String, or also a Choice when `choice_too`;
/// nothing for an absent name or another member.
inline std::optional<std::string> text_arg(const ValidatedArgs& args, std::string_view name, bool choice_too = true) {
    const ArgValue* value = args.get(name);
    if (value == nullptr) return std::nullopt;
    if (value->is(ArgValue::Kind::String) || (choice_too && value->is(ArgValue::Kind::Choice))) return value->text();
    return std::nullopt;
}

}  // namespace plumewise::framework
