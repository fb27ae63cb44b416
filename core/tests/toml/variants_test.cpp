/*
 * Checks the ways a TOML value can choose between alternatives: an enum by name or index, a table
 * whose tag key selects the record, and an untagged value tried against several shapes in turn.
 * Sample readers do the choosing, and most tests run them through a helper that gives back either
 * a text for the result or the error's message. Success and failure can thus be compared in the
 * same way, including the position an error names.
 */
#include <gtest/gtest.h>

#include <variant>

#include "parse_error_prefix.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/core/toml/variants.hpp"

namespace plumewise::core::toml {
namespace {

enum class Shape { Circle, Square, Line };
// Index 1 reads as the second entry, "square", and errors list the names in this order. With three
// entries the valid indexes are 0 to 2.
const EnumNames<Shape> kShapes = {{Shape::Circle, "circle"}, {Shape::Square, "square"}, {Shape::Line, "line"}};

// A ServiceError becomes its message here, while exceptions of other types pass through and fail
// the test.
std::string outcome(const std::function<std::string()>& read) {
    try {
        return read();
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead);
        return error.what();
    }
}

// The value is pasted in as raw TOML, so a string must bring its own quotes. It starts at column
// 5, after `v = `.
std::string shape_of(const std::string& value, VariantForm form) {
    ::toml::table document = parse_toml("v = " + value + "\n");
    // Goes from text to enum and back to a name, so an index such as 1 comes out as "square".
    return outcome([&] { return std::string(kShapes.name(kShapes.read(Node(*document.get("v")), form))); });
}

using test::kAt;

TEST(TomlVariants, NamesAreMatchedExactlyAndIndexesOnlyWhenAllowed) {
    struct Case {
        std::string value;
        VariantForm form;
        std::string expected;
    };
    // Case matters in names. An integer is a type error where only names are allowed; where
    // indexes are allowed, 3 and -1 have the right type but lie out of range, which gives the
    // "invalid value" form.
    const std::vector<Case> cases = {
        {"\"square\"", VariantForm::Name, "square"},
        {"\"Square\"", VariantForm::Name,
         kAt + "unknown variant `Square`, expected one of `circle`, `square`, `line`"},
        {"1", VariantForm::Name, kAt + "invalid type: integer `1`, expected variant identifier"},
        {"1", VariantForm::NameOrIndex, "square"},
        {"3", VariantForm::NameOrIndex, kAt + "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        {"-1", VariantForm::NameOrIndex, kAt + "invalid value: integer `-1`, expected variant index 0 <= i < 3"},
        {"true", VariantForm::NameOrIndex, kAt + "invalid type: boolean `true`, expected variant identifier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(shape_of(c.value, c.form), c.expected);
    }
}

TEST(TomlVariants, AcceptedListsNameOneOrSeveralValues) {
    const EnumNames<Shape> one = {{Shape::Circle, "circle"}};
    ::toml::table document = parse_toml("v = \"x\"\n");
    // A list with one entry is worded without "one of".
    EXPECT_EQ(outcome([&] { return std::string(one.name(one.read(Node(*document.get("v"))))); }),
              kAt + "unknown variant `x`, expected `circle`");
}

// A tagged record: the `type` key chooses the variant, whose reader takes the other keys.
struct Circle {
    std::uint32_t radius = 0;
};
struct Square {
    std::uint32_t side = 0;
};
using Figure = std::variant<Circle, Square>;

// Reads the same node twice: first as a table to find the tag, then as a record for the keys of
// the chosen variant.
Figure read_figure(const Node& node) {
    TableNode table = node.table("internally tagged enum Figure");
    // The tag key is not bound here. It passes because this reader skips unknown keys by default;
    // with UnknownKeys::Refuse the call would need ignore("type").
    auto single_field = [&](std::string_view expected, std::string_view key) {
        std::uint32_t value = 0;
        RecordReader record(node, expected);
        record.required(key, value);
        record.read();
        return value;
    };
    switch (read_tag(table, "type", kShapes, VariantForm::NameOrIndex)) {
        case Shape::Circle: return Circle{single_field("struct variant Figure::Circle", "radius")};
        case Shape::Square: return Square{single_field("struct variant Figure::Square", "side")};
        // A valid tag with no record of its own: it leaves the switch and reaches the failure
        // below.
        case Shape::Line: break;
    }
    // Throws with the position of the node, so no return is needed after it.
    node.fail("lines are not figures");
}

std::string figure_of(const std::string& text) {
    ::toml::table document = parse_toml(text);
    return outcome([&] {
        Figure figure = read_figure(Node(*document.get("figure")));
        // get_if gives null for the other alternative. Figure has just two, so the line after can
        // take the square without a check.
        if (const auto* circle = std::get_if<Circle>(&figure)) return "circle " + std::to_string(circle->radius);
        return "square " + std::to_string(std::get<Square>(figure).side);
    });
}

TEST(TomlVariants, TaggedTablesChooseTheirVariantByTheTag) {
    EXPECT_EQ(figure_of("figure = { type = \"circle\", radius = 2, note = \"skipped\" }\n"), "circle 2");
    EXPECT_EQ(figure_of("[figure]\ntype = 1\nside = 3\n"), "square 3");
    EXPECT_EQ(figure_of("\n[figure]\nradius = 2\n"), "TOML parse error at line 2, column 1: missing field `type`");
    // A bad tag is placed at its value: after `type = ` that is column 8.
    EXPECT_EQ(figure_of("[figure]\ntype = \"triangle\"\n"),
              "TOML parse error at line 2, column 8: unknown variant `triangle`, expected one of `circle`, "
              "`square`, `line`");
    // The tag was fine, so this error comes from the variant's own record reader and points at the
    // table header.
    EXPECT_EQ(figure_of("[figure]\ntype = \"square\"\n"), "TOML parse error at line 1, column 1: missing field `side`");
    EXPECT_EQ(figure_of("figure = \"circle\"\n"),
              "TOML parse error at line 1, column 10: invalid type: string \"circle\", expected internally tagged "
              "enum Figure");
    EXPECT_EQ(figure_of("figure = { type = \"line\" }\n"), "TOML parse error at line 1, column 10: lines are not figures");
}

// An untagged value: a version text, or a table with a required origin.
struct Pinned {
    std::string version;
};
struct Sourced {
    std::string origin;
};
using Dependency = std::variant<Pinned, Sourced>;

// The shapes are tried in the order listed. A table is not a string, so it falls through to the
// second reader; the number 5 fits neither and gets one general message in place of the two
// separate errors.
Dependency read_dependency(const Node& node) {
    return read_untagged<Dependency>(node, "Dependency",
                                     {[](const Node& n) -> Dependency { return Pinned{n.string()}; },
                                      [](const Node& n) -> Dependency {
                                          Sourced sourced;
                                          RecordReader record(n, "struct Sourced");
                                          record.required("origin", sourced.origin);
                                          // A missing `origin` throws a read error, which here
                                          // counts as "not this shape". So `[no-origin]`, which
                                          // holds only `groups`, ends in the general message too.
                                          record.read();
                                          return sourced;
                                      }});
}

TEST(TomlVariants, UntaggedValuesTakeTheFirstShapeThatReads) {
    ::toml::table document = parse_toml(R"(pinned = "1.2.0"
sourced = { origin = "git" }
number = 5
[no-origin]
groups = ["a"]
)");
    auto read = [&](const char* key) {
        return outcome([&] {
            Dependency dependency = read_dependency(Node(*document.get(key)));
            if (const auto* pinned = std::get_if<Pinned>(&dependency)) return "pinned " + pinned->version;
            return "sourced " + std::get<Sourced>(dependency).origin;
        });
    };
    EXPECT_EQ(read("pinned"), "pinned 1.2.0");
    EXPECT_EQ(read("sourced"), "sourced git");
    EXPECT_EQ(read("number"),
              "TOML parse error at line 3, column 10: data did not match any variant of untagged enum Dependency");
    EXPECT_EQ(read("no-origin"),
              "TOML parse error at line 4, column 1: data did not match any variant of untagged enum Dependency");
}

// Only a read error means "not this shape": any other failure is the read's own.
TEST(TomlVariants, AShapeThatFailsOtherwiseThanReadingEndsTheRead) {
    ::toml::table document = parse_toml("v = 1\n");
    // Tried first and fails with a validation error. The second reader would accept the value 1,
    // so if this error were taken as a mismatch the read would succeed and reach ADD_FAILURE.
    const auto refused = [](const Node&) -> int { throw ServiceError::validation("not now"); };
    const auto number = [](const Node& node) { return node.integer<int>(); };
    try {
        read_untagged<int>(Node(*document.get("v")), "Number", {refused, number});
        ADD_FAILURE() << "read";
    } catch (const ServiceError& error) {
        EXPECT_STREQ(error.what(), "Validation error: not now");
    }
}

}  // namespace
}  // namespace plumewise::core::toml
