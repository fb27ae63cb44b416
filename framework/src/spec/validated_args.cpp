/*
 * Looks up argument values by name, with shortcuts that answer false for a missing name or another
 * kind.
 */
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::spec {

// Null when the name is absent. The pointer leads into values_, so do not keep it across a change.
const ArgValue* ValidatedArgs::get(std::string_view name) const {
    auto found = values_.find(name);
    return found == values_.end() ? nullptr : &found->second;
}

bool ValidatedArgs::get_flag(std::string_view name) const {
    const ArgValue* value = get(name);
    return value && value->is(ArgValue::Kind::Bool) && value->bool_value();
}

bool ValidatedArgs::format_is_json(std::string_view name) const {
    const ArgValue* value = get(name);
    // The kind is tested before text() is read.
    return value && (value->is(ArgValue::Kind::String) || value->is(ArgValue::Kind::Choice)) &&
           value->text() == "json";
}

}  // namespace plumewise::framework::spec
