/*
 * Pins down the value type behind command arguments: how it is made from JSON, written as text,
 * matched against a declared type and read back from ValidatedArgs. Most tests walk a table of
 * inputs and expected results, so a rule shows in the contrast between neighbouring rows. The last
 * tests cover the names given to types and the argument spec of a built-in flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "plumewise/framework/spec/arg_value.hpp"
#include "plumewise/framework/spec/command_spec.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::spec {
namespace {

using nlohmann::json;

TEST(ArgValueFromJson, ConvertsScalarsArraysAndNothingElse) {
    struct Case {
        json input;
        std::optional<ArgValue> expected;
    };
    // The two large numbers sit on either side of the signed 64-bit limit: 2^63 - 1 stays an
    // integer, while 2^63 becomes a float, which holds it exactly. A null inside an array is
    // dropped, so [1, null, "a"] gives two elements, but a null on its own gives no value, as an
    // object does.
    const Case cases[] = {
        {true, ArgValue::boolean(true)},
        {-1, ArgValue::integer(-1)},
        {json(9223372036854775807ULL), ArgValue::integer(std::numeric_limits<std::int64_t>::max())},
        {json(9223372036854775808ULL), ArgValue::floating(9223372036854775808.0)},
        {2.5, ArgValue::floating(2.5)},
        {"a", ArgValue::string("a")},
        {json::parse(R"([1, null, "a"])"), ArgValue::list({ArgValue::integer(1), ArgValue::string("a")})},
        {json::array(), ArgValue::list({})},
        {json::object(), std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(arg_value_from_json(c.input), c.expected) << c.input.dump();
}

// Floats are written without an exponent and without a needless fraction: 5.0 gives "5", 1e20
// gives all 21 digits and 1.5e-7 gives "0.00000015". A list has no text form and throws.
TEST(ArgValueText, WritesEachKindAndRefusesLists) {
    EXPECT_EQ(to_text(ArgValue::boolean(false)), "false");
    EXPECT_EQ(to_text(ArgValue::string("x y")), "x y");
    EXPECT_EQ(to_text(ArgValue::choice("json")), "json");
    EXPECT_EQ(to_text(ArgValue::integer(-42)), "-42");
    EXPECT_EQ(to_text(ArgValue::count(3)), "3");
    EXPECT_EQ(to_text(ArgValue::floating(5.0)), "5");
    EXPECT_EQ(to_text(ArgValue::floating(0.1)), "0.1");
    EXPECT_EQ(to_text(ArgValue::floating(1e20)), "100000000000000000000");
    EXPECT_EQ(to_text(ArgValue::floating(1.5e-7)), "0.00000015");
    EXPECT_EQ(to_text(ArgValue::floating(std::numeric_limits<double>::infinity())), "inf");
    // The inner handler checks the message and then rethrows, because EXPECT_THROW sees only the
    // type and needs the exception to reach it.
    EXPECT_THROW(
        {
            try {
                to_text(ArgValue::list({}));
            } catch (const std::logic_error& error) {
                EXPECT_STREQ(error.what(),
                             "not implemented: use args.get_list(); List cannot be round-tripped through Display");
                throw;
            }
        },
        std::logic_error);
}

TEST(ArgValueFit, FollowsTheTypeRule) {
    const ValueType string = ValueType::string(), boolean = ValueType::boolean(), integer = ValueType::integer(),
                    floating = ValueType::floating(), enumeration = ValueType::enumeration({"a", "b"});
    struct Case {
        ArgValue value;
        ValueType type;
        bool fits;
    };
    // The match is by kind, with no widening: integer 1 does not fit a float, nor float 1 an
    // integer. A choice fits an enumeration without being looked up in it, so "zzz" passes against
    // a and b. A count fits even float and enumeration. A list fits when each element does, so an
    // empty one fits and one string among integers spoils it.
    const Case cases[] = {
        {ArgValue::boolean(true), boolean, true},
        {ArgValue::boolean(true), string, false},
        {ArgValue::string("a"), string, true},
        {ArgValue::string("a"), enumeration, false},
        {ArgValue::integer(1), integer, true},
        {ArgValue::integer(1), floating, false},
        {ArgValue::floating(1), floating, true},
        {ArgValue::floating(1), integer, false},
        {ArgValue::choice("zzz"), enumeration, true},
        {ArgValue::choice("a"), string, false},
        {ArgValue::count(2), floating, true},
        {ArgValue::count(2), enumeration, true},
        {ArgValue::list({}), integer, true},
        {ArgValue::list({ArgValue::integer(1), ArgValue::integer(2)}), integer, true},
        {ArgValue::list({ArgValue::integer(1), ArgValue::string("2")}), integer, false},
    };
    for (const Case& c : cases) EXPECT_EQ(fits(c.value, c.type), c.fits) << exported_name(c.type);
}

TEST(ValueTypeNames, ExportedAndDiagnostic) {
    EXPECT_EQ(exported_name(ValueType::enumeration({"bash", "zsh"})), "enum:bash,zsh");
    EXPECT_EQ(exported_name(ValueType::floating()), "float");
    EXPECT_EQ(exported_name(ArgKind::Positional), "positional");
    EXPECT_EQ(exported_name(Cardinality::Repeated), "repeated");
    EXPECT_EQ(diagnostic_name(ValueType::integer()), "Int");
    EXPECT_EQ(diagnostic_name(ValueType::enumeration({"json", "yaml"})), R"(Enum(["json", "yaml"]))");
    EXPECT_EQ(diagnostic_name(ValueType::enumeration({"a\"b", "c\\d", "e\nf", "\x1b"})),
              R"(Enum(["a\"b", "c\\d", "e\nf", "\u{1b}"]))");
}

// get_flag is true only for a stored boolean true. A count of 1 does not count as set, and a name
// that was never stored reads as false instead of throwing.
TEST(ValidatedArgs, GetFlagAndFormatIsJson) {
    ValidatedArgs args;
    args.set("on", ArgValue::boolean(true));
    args.set("off", ArgValue::boolean(false));
    args.set("counted", ArgValue::count(1));
    EXPECT_TRUE(args.get_flag("on"));
    EXPECT_FALSE(args.get_flag("off"));
    EXPECT_FALSE(args.get_flag("counted"));
    EXPECT_FALSE(args.get_flag("absent"));

    struct Case {
        ArgValue format;
        bool json;
    };
    // Each pass stores under the same name, so set() has to replace the earlier value. Choice and
    // string are treated alike, and the comparison is case-sensitive: "JSON" is not json.
    for (const Case& c : {Case{ArgValue::choice("json"), true}, Case{ArgValue::string("json"), true},
                          Case{ArgValue::string("JSON"), false}, Case{ArgValue::choice("yaml"), false}}) {
        args.set("format", c.format);
        EXPECT_EQ(args.format_is_json("format"), c.json) << to_text(c.format);
    }
    // Nothing was stored under "output", and a missing format counts as not JSON.
    EXPECT_FALSE(args.format_is_json("output"));
}

// The default is an actual boolean false, not an absent value, so code that reads the spec can
// tell the flag's value when it is not given.
TEST(BuiltinFlag, IsAnOptionalBoolFlagDefaultingToFalse) {
    ArgSpec flag = builtin_flag("json", "json", "Emit JSON");
    EXPECT_EQ(flag.kind, ArgKind::Flag);
    EXPECT_EQ(flag.cardinality, Cardinality::Optional);
    EXPECT_EQ(flag.value_type, ValueType::boolean());
    EXPECT_EQ(flag.default_value, ArgValue::boolean(false));
    EXPECT_EQ(flag.long_or_name(), "json");
}

}  // namespace
}  // namespace plumewise::framework::spec
