/*
 * Converts the words the matcher recorded for one level into typed values, keyed by argument name.
 * Given arguments are read first and defaults fill the gaps in a second pass, so a default cannot
 * replace a given value; the first unreadable word ends the conversion.
 */
#include "parser/matches_to_args.hpp"

#include "plumewise/framework/parser/validation.hpp"

namespace plumewise::framework::parser {

std::variant<spec::ValidatedArgs, command::FrameworkError> matches_to_args(const std::vector<spec::ArgSpec>& specs, const LevelMatch& match) {
    spec::ValidatedArgs values;
    for (const spec::ArgSpec& spec : specs) {
        const ArgOccurrence* given = match.find(spec.name);
        if (!given || given->times == 0) continue;
        const bool repeated = spec.cardinality == spec::Cardinality::Repeated;
        if (spec.kind == spec::ArgKind::Flag) {
            // A repeated flag yields its count, so one given three times gives 3.
            values.set(spec.name, repeated ? spec::ArgValue::count(given->times) : spec::ArgValue::boolean(true));
            continue;
        }
        spec::ArgValue::List items;
        for (const std::string& text : given->values) {
            TypedValueResult typed = parse_typed_value(text, spec.value_type, spec.name);
            if (auto* error = std::get_if<command::FrameworkError>(&typed)) return std::move(*error);
            items.push_back(std::get<spec::ArgValue>(std::move(typed)));
            if (!repeated) break;
        }
        // front() relies on the matcher storing a value for every counted occurrence of an
        // argument that takes one.
        values.set(spec.name, repeated ? spec::ArgValue::list(std::move(items)) : std::move(items.front()));
    }
    for (const spec::ArgSpec& spec : specs)
        if (spec.default_value && !values.contains(spec.name)) values.set(spec.name, *spec.default_value);
    return values;
}

}  // namespace plumewise::framework::parser
