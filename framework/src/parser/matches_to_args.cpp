#include "parser/matches_to_args.hpp"

#include "plumewise/framework/parser/validation.hpp"

namespace plumewise::framework {

std::variant<ValidatedArgs, FrameworkError> matches_to_args(const std::vector<ArgSpec>& specs, const LevelMatch& match) {
    ValidatedArgs values;
    for (const ArgSpec& spec : specs) {
        const ArgOccurrence* given = match.find(spec.name);
        if (!given || given->times == 0) continue;
        const bool repeated = spec.cardinality == Cardinality::Repeated;
        if (spec.kind == ArgKind::Flag) {
            values.set(spec.name, repeated ? ArgValue::count(given->times) : ArgValue::boolean(true));
            continue;
        }
        ArgValue::List items;
        for (const std::string& text : given->values) {
            TypedValueResult typed = parse_typed_value(text, spec.value_type, spec.name);
            if (auto* error = std::get_if<FrameworkError>(&typed)) return std::move(*error);
            items.push_back(std::get<ArgValue>(std::move(typed)));
            if (!repeated) break;
        }
        values.set(spec.name, repeated ? ArgValue::list(std::move(items)) : std::move(items.front()));
    }
    for (const ArgSpec& spec : specs)
        if (spec.default_value && !values.contains(spec.name)) values.set(spec.name, *spec.default_value);
    return values;
}

}  // namespace plumewise::framework
