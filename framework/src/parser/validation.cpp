/*
 * Checks a command's parsed arguments against its specification and gathers the violations instead
 * of stopping at the first. The passes run in a fixed order: missing arguments, types, ranges and
 * patterns, conflicts, requirements, then the command's own validator. Errors come back in that
 * order, and within a built-in pass they follow the order of the specs. An empty result means
 * nothing was found.
 */
#include "plumewise/framework/parser/validation.hpp"

#include "parser/pattern_match.hpp"
#include "plumewise/framework/spec/number_text.hpp"

namespace plumewise::framework::parser {

namespace {

// Builds an error without setting `detail`, which keeps its default; the offending value, where
// there is one, appears in the message.
command::FrameworkError violation(std::string code, std::string message, std::string hint) {
    return command::FrameworkError{.message = std::move(message),
                                   .hint = std::move(hint),
                                   .code = std::move(code),
                                   .category = command::ErrorCategory::Validation};
}

// Both bounds are inclusive and an absent one is skipped. With minimum 1 and maximum 10, the
// values 1 and 10 pass while 0 and 11 each add one error. `format` lets integers and floats print
// in their own way.
template <typename Number, typename Format>
void check_range(std::vector<command::FrameworkError>& errors, const std::string& name, Number value,
                 const std::optional<Number>& min, const std::optional<Number>& max, Format format) {
    // Comparisons with NaN are false, so a NaN value passes both bounds.
    if (min && value < *min)
        errors.push_back(violation("E004", "value " + format(value) + " for '--" + name + "' is below minimum " + format(*min),
                                   "Provide a value >= " + format(*min) + " for --" + name));
    if (max && value > *max)
        errors.push_back(violation("E004", "value " + format(value) + " for '--" + name + "' is above maximum " + format(*max),
                                   "Provide a value <= " + format(*max) + " for --" + name));
}

// The caller must make sure `spec.pattern` is set, since it is dereferenced at once. A pattern
// that does not compile is reported as an error about the specification, with the compiler's text,
// and not as a mismatch. The search is unanchored, so "[0-9]+" accepts "a1b"; a pattern that must
// cover the whole value needs its own anchors.
void check_pattern(std::vector<command::FrameworkError>& errors, const spec::ArgSpec& spec, const std::string& value) {
    const std::string& pattern = *spec.pattern;
    PatternCheck check = search_pattern(pattern, value);
    if (auto* invalid = std::get_if<PatternInvalid>(&check))
        errors.push_back(violation("E004", "invalid pattern '" + pattern + "' for '--" + spec.name + "': " + invalid->message,
                                   "Fix the pattern spec for --" + spec.name));
    else if (std::holds_alternative<PatternNotMatched>(check))
        errors.push_back(violation("E004",
                                   "value '" + value + "' for '--" + spec.name + "' does not match pattern '" + pattern + "'",
                                   "Provide a value matching '" + pattern + "' for --" + spec.name));
}

void check_value(std::vector<command::FrameworkError>& errors, const spec::ArgSpec& spec, const spec::ArgValue& value) {
    // The value's own kind picks the check, not the declared type, so each accessor is called on a
    // value of the kind it reads even when the type pass has already reported a mismatch.
    switch (value.kind()) {
        case spec::ArgValue::Kind::Int:
            check_range(errors, spec.name, value.int_value(), spec.min_int, spec.max_int,
                        [](std::int64_t number) { return std::to_string(number); });
            break;
        case spec::ArgValue::Kind::Float:
            check_range(errors, spec.name, value.float_value(), spec.min_float, spec.max_float, spec::format_float);
            break;
        case spec::ArgValue::Kind::String:
            if (spec.pattern) check_pattern(errors, spec, value.text());
            break;
        // Other kinds, lists among them, have no range or pattern check here and add no errors.
        default:
            break;
    }
}

// A list stands only where the argument takes several values: no handler reads one elsewhere.
bool fits_argument(const spec::ArgValue& value, const spec::ArgSpec& spec) {
    if (value.is(spec::ArgValue::Kind::List) && spec.cardinality != spec::Cardinality::Repeated) return false;
    return spec::fits(value, spec.value_type);
}

}  // namespace

// `entry.spec` must not be null. The passes are independent: a failure in one does not keep the
// others from running, so one argument can collect several errors.
std::vector<command::FrameworkError> validate_args(const spec::ValidatedArgs& values, const command::CommandEntry& entry) {
    const std::vector<spec::ArgSpec>& specs = entry.spec->args;
    std::vector<command::FrameworkError> errors;

    for (const spec::ArgSpec& spec : specs)
        if (spec.cardinality == spec::Cardinality::Required && !values.contains(spec.name))
            errors.push_back(violation("E003", "missing required argument '--" + spec.name + "'",
                                       "Provide --" + spec.name + " <value>"));

    // Absent arguments are skipped here, so a missing required one is reported as E003 without a
    // type error as well.
    for (const spec::ArgSpec& spec : specs)
        if (const spec::ArgValue* value = values.get(spec.name); value && !fits_argument(*value, spec))
            errors.push_back(violation("E004",
                                       "invalid value type for '--" + spec.name + "': expected " +
                                           spec::diagnostic_name(spec.value_type),
                                       "Provide a valid value for --" + spec.name));

    for (const spec::ArgSpec& spec : specs)
        if (const spec::ArgValue* value = values.get(spec.name)) check_value(errors, spec, *value);

    // Presence alone counts, whatever the value. If two arguments name each other as conflicting
    // and both are given, the pair is reported twice, once from each side.
    for (const spec::ArgSpec& spec : specs) {
        if (!values.contains(spec.name)) continue;
        for (const std::string& other : spec.conflicts_with)
            if (values.contains(other))
                errors.push_back(violation("E005", "--" + spec.name + " conflicts with --" + other,
                                           "Remove --" + spec.name + " or --" + other));
    }

    // The requirement runs one way: when `a` requires `b`, giving `b` alone is accepted. Each
    // absent argument gets its own error.
    for (const spec::ArgSpec& spec : specs) {
        if (!values.contains(spec.name)) continue;
        for (const std::string& other : spec.requires_args)
            if (!values.contains(other))
                errors.push_back(violation("E006", "--" + spec.name + " requires --" + other, "Also provide --" + other));
    }

    // Runs even when errors were found above, so a validator must cope with missing arguments and
    // values of the wrong type. Its errors are added last.
    if (entry.validator)
        for (command::FrameworkError& error : entry.validator(values)) errors.push_back(std::move(error));
    return errors;
}

}  // namespace plumewise::framework::parser
