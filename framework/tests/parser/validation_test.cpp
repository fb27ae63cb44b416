/*
 * Pins down, as exact text, how a command-line word becomes a typed value and how a whole set of
 * values is checked against its argument specs. The first test sends words through
 * parse_typed_value and flattens either outcome to one string with describe. The ValidateArgs
 * tests build specs and values, run validate_args through the violations helper and compare the
 * full list of errors, so order and number count as much as wording. The last test covers how a
 * single error is printed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plumewise/framework/parser/validation.hpp"

namespace plumewise::framework::parser {
namespace {

// Flattens both outcomes to one line, so that a table row needs only a string to compare. An
// absent hint or detail shows as "-", which keeps it apart from one that is present but empty: the
// row for the empty integer ends in "| " with nothing after it.
std::string describe(const TypedValueResult& result) {
    if (auto* error = std::get_if<command::FrameworkError>(&result))
        return "error[" + error->code + "] " + error->message + " | " + error->hint.value_or("-") + " | " +
               error->detail.value_or("-");
    const auto& value = std::get<spec::ArgValue>(result);
    // Indexed by the number of the kind, so the names must stand in the order of the enumerators.
    // A kind added in the middle would shift the names after it, and one added after Count would
    // read past the array.
    const char* kinds[] = {"Bool", "String", "Int", "Float", "Choice", "List", "Count"};
    return std::string(kinds[static_cast<int>(value.kind())]) + " " + spec::to_text(value);
}

// Each row states the whole outcome, hint and detail included. For an error the detail is the raw
// input, blanks and all, so " 5" shows up there with its leading space.
TEST(ParseTypedValue, ReadsEachTypeOrFailsWithE004) {
    const spec::ValueType formats = spec::ValueType::enumeration({"json", "yaml"});
    // The type is part of the row because the same text can fare differently: 1e3 is an error as
    // an integer and 1000 as a float.
    struct Case {
        std::string text;
        spec::ValueType type;
        std::string expected;
    };
    // Integers cover the signed 64-bit range: 9223372036854775807 parses, and one more is an error
    // instead of wrapping round. A single leading plus is dropped, but "+-5" is refused, and so is
    // a leading blank. Floats may lack digits on one side of the point, and 1e400, too large for a
    // double, becomes infinity and not an error. Booleans and choices are matched by case, so True
    // and JSON fail.
    const Case cases[] = {
        {"any text", spec::ValueType::string(), "String any text"},
        {"true", spec::ValueType::boolean(), "Bool true"},
        {"1", spec::ValueType::boolean(), "Bool true"},
        {"0", spec::ValueType::boolean(), "Bool false"},
        {"false", spec::ValueType::boolean(), "Bool false"},
        {"yes", spec::ValueType::boolean(), "error[E004] invalid value 'yes' for 'NAME'; expected bool | Provide a valid bool value for --NAME | yes"},
        {"True", spec::ValueType::boolean(), "error[E004] invalid value 'True' for 'NAME'; expected bool | Provide a valid bool value for --NAME | True"},
        {"+5", spec::ValueType::integer(), "Int 5"},
        {"-12", spec::ValueType::integer(), "Int -12"},
        {"9223372036854775807", spec::ValueType::integer(), "Int 9223372036854775807"},
        {"-9223372036854775808", spec::ValueType::integer(), "Int -9223372036854775808"},
        {"9223372036854775808", spec::ValueType::integer(), "error[E004] invalid value '9223372036854775808' for 'NAME'; expected integer | Provide a valid integer value for --NAME | 9223372036854775808"},
        {"5.0", spec::ValueType::integer(), "error[E004] invalid value '5.0' for 'NAME'; expected integer | Provide a valid integer value for --NAME | 5.0"},
        {"1e3", spec::ValueType::integer(), "error[E004] invalid value '1e3' for 'NAME'; expected integer | Provide a valid integer value for --NAME | 1e3"},
        {" 5", spec::ValueType::integer(), "error[E004] invalid value ' 5' for 'NAME'; expected integer | Provide a valid integer value for --NAME |  5"},
        {"+-5", spec::ValueType::integer(), "error[E004] invalid value '+-5' for 'NAME'; expected integer | Provide a valid integer value for --NAME | +-5"},
        {"", spec::ValueType::integer(), "error[E004] invalid value '' for 'NAME'; expected integer | Provide a valid integer value for --NAME | "},
        {"0.1", spec::ValueType::floating(), "Float 0.1"},
        {"+2.5", spec::ValueType::floating(), "Float 2.5"},
        {"1e3", spec::ValueType::floating(), "Float 1000"},
        {"-.5", spec::ValueType::floating(), "Float -0.5"},
        {"5.", spec::ValueType::floating(), "Float 5"},
        {"inf", spec::ValueType::floating(), "Float inf"},
        {"-Infinity", spec::ValueType::floating(), "Float -inf"},
        {"1e400", spec::ValueType::floating(), "Float inf"},
        {"abc", spec::ValueType::floating(), "error[E004] invalid value 'abc' for 'NAME'; expected float | Provide a valid float value for --NAME | abc"},
        {"0x10", spec::ValueType::floating(), "error[E004] invalid value '0x10' for 'NAME'; expected float | Provide a valid float value for --NAME | 0x10"},
        {"+-1", spec::ValueType::floating(), "error[E004] invalid value '+-1' for 'NAME'; expected float | Provide a valid float value for --NAME | +-1"},
        {"json", formats, "Choice json"},
        {"JSON", formats, "error[E004] invalid value 'JSON' for 'NAME'; expected one of: json, yaml | Allowed values: json, yaml | JSON"},
    };
    // EXPECT lets the loop go on after a mismatch, so the input text is added to tell which row
    // failed.
    for (const Case& c : cases) EXPECT_EQ(describe(parse_typed_value(c.text, c.type, "NAME")), c.expected) << c.text;

    // Kept out of the table so that the number itself is tested with isnan, whatever text it would
    // print as. ASSERT ends the test if an error came back, since the std::get after it would
    // throw.
    auto nan = parse_typed_value("nan", spec::ValueType::floating(), "NAME");
    ASSERT_TRUE(std::holds_alternative<spec::ArgValue>(nan));
    EXPECT_TRUE(std::isnan(std::get<spec::ArgValue>(nan).float_value()));
}

// The part of an error that differs from row to row. Category and detail are left out because
// violations checks them itself for each error.
struct Violation {
    std::string code;
    std::string message;
    std::string hint;
    bool operator==(const Violation&) const = default;
};

// googletest finds this operator by the type of its argument and uses it to print a failed
// comparison; without it the report would show the bytes of the object.
std::ostream& operator<<(std::ostream& out, const Violation& v) {
    return out << v.code << " " << v.message << " | " << v.hint;
}

// Wraps the specs in a throwaway command entry, runs validate_args on it and keeps the errors in
// the order they came. The specs are taken by value because they are moved into the shared
// CommandSpec, which leaves the caller's table intact. With no validator given, an empty one is
// passed, so only the rules in the specs apply.
std::vector<Violation> violations(std::vector<spec::ArgSpec> specs, const spec::ValidatedArgs& values,
                                  command::CommandValidator validator = {}) {
    command::CommandEntry entry{.id = "cmd",
                                .spec = std::make_shared<const spec::CommandSpec>(spec::CommandSpec{.summary = "cmd", .args = std::move(specs)}),
                                .validator = std::move(validator)};
    std::vector<Violation> found;
    for (const command::FrameworkError& error : validate_args(values, entry)) {
        // Holds for errors of a custom validator too, so a validator used in a test must set this
        // category and leave the detail out. EXPECT is needed here, as ASSERT works only in
        // functions that return void.
        EXPECT_EQ(error.category, command::ErrorCategory::Validation);
        EXPECT_EQ(error.detail, std::nullopt);
        found.push_back({error.code, error.message, error.hint.value_or("-")});
    }
    return found;
}

// Makes one call to set for each pair. A name left out stays absent, which is how a test says that
// an argument was not given.
spec::ValidatedArgs values_of(std::initializer_list<std::pair<std::string, spec::ArgValue>> pairs) {
    spec::ValidatedArgs values;
    for (const auto& [name, value] : pairs) values.set(name, value);
    return values;
}

// Each case expects the complete list of errors, so one error too many fails just as a missing one
// does. An empty list means that the values pass.
TEST(ValidateArgs, ChecksRequiredTypesBoundsAndPatterns) {
    const spec::ArgSpec format{.name = "format", .value_type = spec::ValueType::enumeration({"json", "yaml"})};
    // Both bounds are inclusive: 1 and 100 pass in the rows below, while 0 and 101 each give one
    // error. A count of 200 gives none, so a Count value is held neither to the type nor to the
    // maximum.
    const spec::ArgSpec limit{.name = "limit", .value_type = spec::ValueType::integer(), .min_int = 1, .max_int = 100};
    // Messages print bounds and values in plain digits: 5.0 appears as 5, and 1e21 is written out
    // in full. NaN is neither below 5 nor above 7.5, because every ordered comparison with it is
    // false, so its row expects no error.
    const spec::ArgSpec ratio{.name = "ratio", .value_type = spec::ValueType::floating(), .min_float = 5.0, .max_float = 7.5};
    const spec::ArgSpec word{.name = "word", .pattern = "^[a-z]+$"};
    // A pattern may match anywhere in the text, so "1a2" passes for the letter in its middle. A
    // spec that means the whole text must bring its own anchors, as the one above does to refuse
    // "abc1".
    const spec::ArgSpec loose{.name = "loose", .pattern = "[a-z]"};
    struct Case {
        const char* name;
        std::vector<spec::ArgSpec> specs;
        spec::ValidatedArgs values;
        std::vector<Violation> expected;
    };
    // With crossed bounds, 5 is both below 10 and above 1, and both errors are expected: the lower
    // bound does not end the check. A wrong type gives its type error alone, so the string "0"
    // under limit is not also measured against 1. An integer is not widened to fit a float. The
    // list in a Repeated argument is not matched against the pattern, so "ABC" passes there, but a
    // list where one value stands is a type error.
    const std::vector<Case> cases = {
        {"required absent",
         {{.name = "source", .kind = spec::ArgKind::Positional, .cardinality = spec::Cardinality::Required}},
         {},
         {{"E003", "missing required argument '--source'", "Provide --source <value>"}}},
        {"string under an enum",
         {format},
         values_of({{"format", spec::ArgValue::string("json")}}),
         {{"E004", R"(invalid value type for '--format': expected Enum(["json", "yaml"]))", "Provide a valid value for --format"}}},
        {"int under a float",
         {{.name = "ratio", .value_type = spec::ValueType::floating()}},
         values_of({{"ratio", spec::ArgValue::integer(3)}}),
         {{"E004", "invalid value type for '--ratio': expected Float", "Provide a valid value for --ratio"}}},
        {"count fits anything", {limit}, values_of({{"limit", spec::ArgValue::count(200)}}), {}},
        {"int at both bounds", {limit, {.name = "other", .value_type = spec::ValueType::integer(), .min_int = 1, .max_int = 100}},
         values_of({{"limit", spec::ArgValue::integer(1)}, {"other", spec::ArgValue::integer(100)}}), {}},
        {"int below", {limit}, values_of({{"limit", spec::ArgValue::integer(0)}}),
         {{"E004", "value 0 for '--limit' is below minimum 1", "Provide a value >= 1 for --limit"}}},
        {"int above", {limit}, values_of({{"limit", spec::ArgValue::integer(101)}}),
         {{"E004", "value 101 for '--limit' is above maximum 100", "Provide a value <= 100 for --limit"}}},
        {"crossed bounds",
         {{.name = "n", .value_type = spec::ValueType::integer(), .min_int = 10, .max_int = 1}},
         values_of({{"n", spec::ArgValue::integer(5)}}),
         {{"E004", "value 5 for '--n' is below minimum 10", "Provide a value >= 10 for --n"},
          {"E004", "value 5 for '--n' is above maximum 1", "Provide a value <= 1 for --n"}}},
        {"float below", {ratio}, values_of({{"ratio", spec::ArgValue::floating(0.1)}}),
         {{"E004", "value 0.1 for '--ratio' is below minimum 5", "Provide a value >= 5 for --ratio"}}},
        {"float above", {ratio}, values_of({{"ratio", spec::ArgValue::floating(1e21)}}),
         {{"E004", "value 1000000000000000000000 for '--ratio' is above maximum 7.5", "Provide a value <= 7.5 for --ratio"}}},
        {"nan passes", {ratio}, values_of({{"ratio", spec::ArgValue::floating(std::numeric_limits<double>::quiet_NaN())}}), {}},
        {"anchored pattern", {word}, values_of({{"word", spec::ArgValue::string("abc1")}}),
         {{"E004", "value 'abc1' for '--word' does not match pattern '^[a-z]+$'", "Provide a value matching '^[a-z]+$' for --word"}}},
        {"unanchored pattern", {loose}, values_of({{"loose", spec::ArgValue::string("1a2")}}), {}},
        {"pattern skips choices and lists",
         {{.name = "word", .cardinality = spec::Cardinality::Repeated, .pattern = "^[a-z]+$"}},
         values_of({{"word", spec::ArgValue::list({spec::ArgValue::string("ABC")})}}), {}},
        {"a list where one value stands", {word},
         values_of({{"word", spec::ArgValue::list({spec::ArgValue::string("abc")})}}),
         {{"E004", "invalid value type for '--word': expected String", "Provide a valid value for --word"}}},
        {"bounds skip other kinds", {limit}, values_of({{"limit", spec::ArgValue::string("0")}}),
         {{"E004", "invalid value type for '--limit': expected Int", "Provide a valid value for --limit"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(violations(c.specs, c.values), c.expected) << c.name;
}

// The same broken pattern under two names gives two errors, each with its own argument, so the
// first does not cut the check short.
TEST(ValidateArgs, ReportsAnInvalidPatternForEveryValueChecked) {
    const std::vector<spec::ArgSpec> specs{{.name = "a", .pattern = "("}, {.name = "b", .pattern = "("}};
    auto found = violations(specs, values_of({{"a", spec::ArgValue::string("x")}, {"b", spec::ArgValue::string("y")}}));
    // Ends the test on a wrong count, since with fewer than two errors the indexing below would
    // read past the end.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].message, "invalid pattern '(' for '--a': missing closing parenthesis");
    EXPECT_EQ(found[0].hint, "Fix the pattern spec for --a");
    EXPECT_EQ(found[1].message, "invalid pattern '(' for '--b': missing closing parenthesis");
}

TEST(ValidateArgs, ChecksConflictsCompanionsAndTheValidatorInThatOrder) {
    // One set of values trips every rule here: json and format are given and exclude each other,
    // format needs the absent output, and must is absent too.
    const std::vector<spec::ArgSpec> specs{
        {.name = "json", .kind = spec::ArgKind::Flag, .value_type = spec::ValueType::boolean(), .conflicts_with = {"format"}},
        {.name = "format", .conflicts_with = {"json"}, .requires_args = {"output"}},
        {.name = "output"},
        {.name = "must", .cardinality = spec::Cardinality::Required},
    };
    // Puts the number of values in its message to show that it was handed the set under test: json
    // and format make "custom 2". It runs even though the rules in the specs have already failed.
    auto validator = [](const spec::ValidatedArgs& values) {
        return std::vector<command::FrameworkError>{
            {.message = "custom " + std::to_string(values.size()), .code = "X001", .category = command::ErrorCategory::Validation}};
    };
    auto found = violations(specs, values_of({{"json", spec::ArgValue::boolean(true)}, {"format", spec::ArgValue::string("json")}}),
                            validator);
    // must is the last spec, yet its error comes first, so required arguments are checked for the
    // whole command before conflicts are. The one clash is reported twice because each side names
    // the other.
    const std::vector<Violation> expected{
        {"E003", "missing required argument '--must'", "Provide --must <value>"},
        {"E005", "--json conflicts with --format", "Remove --json or --format"},
        {"E005", "--format conflicts with --json", "Remove --format or --json"},
        {"E006", "--format requires --output", "Also provide --output"},
        {"X001", "custom 2", "-"},
    };
    EXPECT_EQ(found, expected);
    // The counterpart that passes: a declared conflict does no harm while json is absent, and both
    // output and must are given.
    EXPECT_TRUE(violations(specs, values_of({{"format", spec::ArgValue::string("x")},
                                             {"output", spec::ArgValue::string("o")},
                                             {"must", spec::ArgValue::string("m")}}))
                    .empty());
}

// Without a hint the text ends after the message. The detail is set in the second half to show
// that it stays out of the printed text.
TEST(FrameworkErrorText, PrintsTheHintOnASecondLineOnly) {
    command::FrameworkError error{.message = "unknown argument", .code = "E002"};
    EXPECT_EQ(command::format_framework_error(error), "error[E002]: unknown argument\n");
    error.hint = "Use --help to see available arguments";
    error.detail = "--x";
    EXPECT_EQ(command::format_framework_error(error), "error[E002]: unknown argument\n  hint: Use --help to see available arguments\n");
}

}  // namespace
}  // namespace plumewise::framework::parser
