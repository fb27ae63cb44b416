/*
 * Checks how a RecordReader binds TOML keys to struct members and which single error it gives when
 * a document does not fit. Sample readers bind their keys in a fixed order and then call read().
 * Text helpers parse a snippet, pass its `settings` value to those readers and turn a failure into
 * its message. The tests compare either the filled struct or the message with its line and column,
 * so the layout of a snippet matters as much as its content.
 */
#include <gtest/gtest.h>

#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"

namespace plumewise::core::toml {
namespace {

// Small records of the shapes the program's files use: required and optional keys, defaults,
// a nested record and a list of records.
struct Auth {
    std::string type;
    std::optional<std::string> env_var;
};

struct Settings {
    std::string name;
    std::string kind;
    std::optional<std::filesystem::path> checks;
    // An absent optional key leaves its member untouched, so the initialisers here and on the next
    // two members are the defaults a caller gets.
    std::uint32_t depth = 5;
    double threshold = 1.0;
    bool enabled = true;
    std::vector<std::string> tags;
    std::optional<Auth> auth;
    std::vector<Auth> mirrors;
};

// Takes a node and returns a finished record, so it can be handed to an optional() binding as it
// is, or to a list binding through list_of.
Auth read_auth(const Node& node) {
    Auth auth;
    // This text completes the error for a node that is not a table: `auth = true` gives "invalid
    // type: boolean `true`, expected struct Auth".
    RecordReader record(node, "struct Auth");
    record.required("type", auth.type);
    record.optional("env_var", auth.env_var);
    record.read();
    return auth;
}

// The order of the bindings is visible in errors: with both required keys absent `name` is
// reported, not `kind`, and a refused key lists the known names in this order.
Settings read_settings(const Node& node, UnknownKeys unknown = UnknownKeys::Skip) {
    Settings settings;
    RecordReader record(node, "struct Settings", unknown);
    record.required("name", settings.name);
    record.required("kind", settings.kind);
    record.optional("checks", settings.checks);
    record.optional("depth", settings.depth);
    record.optional("threshold", settings.threshold);
    record.optional("enabled", settings.enabled);
    record.optional("tags", settings.tags);
    record.optional("auth", settings.auth, read_auth);
    record.optional("mirrors", settings.mirrors, list_of(read_auth));
    // Problems come out here and not at the binding calls. That is how a bad `tags`, bound
    // seventh, can be reported before the missing `name`, bound first.
    record.read();
    return settings;
}

// The text must have a top-level `settings` key, of whatever kind, because get() gives a null
// pointer for an absent key and the result is dereferenced at once.
Settings read_text(const std::string& text, UnknownKeys unknown = UnknownKeys::Skip) {
    ::toml::table document = parse_toml(text);
    return read_settings(Node(*document.get("settings")), unknown);
}

// Returns a fixed text when the read succeeds, so a case that should have failed shows up as a
// plain mismatch of strings.
std::string error_of(const std::string& text, UnknownKeys unknown = UnknownKeys::Skip) {
    try {
        read_text(text, unknown);
    } catch (const ServiceError& error) {
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and cannot stand
        // in a function that returns a string.
        EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead);
        return error.what();
    }
    return "no error";
}

TEST(TomlRecordReader, AbsentOptionalKeysKeepTheRecordsDefaults) {
    Settings s = read_text("[settings]\nname = \"n\"\nkind = \"k\"\n");
    EXPECT_EQ(s.name, "n");
    EXPECT_EQ(s.kind, "k");
    EXPECT_FALSE(s.checks);
    EXPECT_EQ(s.depth, 5u);
    EXPECT_EQ(s.threshold, 1.0);
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(s.tags.empty());
    EXPECT_FALSE(s.auth);
}

TEST(TomlRecordReader, ReadsEveryBoundKeyWithNestedRecords) {
    Settings s = read_text(R"([settings]
name = "n"
kind = "k"
checks = "checks.toml"
depth = 0
threshold = 1
enabled = false
tags = ["a", "b"]
mirrors = [{ type = "pat" }, { type = "bearer", env_var = "TOKEN" }]

[settings.auth]
type = "pat"
)");
    EXPECT_EQ(s.checks, std::filesystem::path("checks.toml"));
    // Zero and, below, false differ from the defaults 5 and true, so they show that the file's
    // value won even where it is the type's zero value.
    EXPECT_EQ(s.depth, 0u);
    // The file says `threshold = 1`, a TOML integer, which a double member accepts.
    EXPECT_EQ(s.threshold, 1.0);
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.tags, (std::vector<std::string>{"a", "b"}));
    // ASSERT ends the test here if the record is absent, before the next lines dereference it. The
    // size check further down guards the indexing in the same way.
    ASSERT_TRUE(s.auth);
    EXPECT_EQ(s.auth->type, "pat");
    EXPECT_FALSE(s.auth->env_var);
    ASSERT_EQ(s.mirrors.size(), 2u);
    EXPECT_EQ(s.mirrors[1].env_var, "TOKEN");
}

// A node of the wrong kind ends the read at once. Then come bad values of keys that are present,
// and only then missing required keys.
TEST(TomlRecordReader, ReportsTheFirstProblemInTheFixedOrder) {
    struct Case {
        std::string name;
        std::string text;
        std::string expected;
    };
    // A bad value is placed at the value and a missing key at the header of its table. In
    // `settings = "x"` the quote is character 12, and in `tags = 1` the number is character 8.
    // When `name` and `depth` are both bad, `depth` is reported although `name` is bound first.
    // For u32 the bound is 2^32 - 1 = 4294967295, and -1 is an "invalid value", not an "invalid
    // type", because it is still an integer.
    const std::vector<Case> cases = {
        {"not a table", "settings = \"x\"\n",
         "TOML parse error at line 1, column 12: invalid type: string \"x\", expected struct Settings"},
        {"missing required key, at the table's header", "a = 1\n[settings]\nkind = \"k\"\n",
         "TOML parse error at line 2, column 1: missing field `name`"},
        {"required keys are checked in binding order, not key order", "[settings]\ndepth = 1\n",
         "TOML parse error at line 1, column 1: missing field `name`"},
        {"of two bad values the lower key is reported", "[settings]\nname = 1\ndepth = \"x\"\n",
         "TOML parse error at line 3, column 9: invalid type: string \"x\", expected an integer from 0 to "
         "4294967295"},
        {"a bad value comes before a missing key", "[settings]\ntags = 1\n",
         "TOML parse error at line 2, column 8: invalid type: integer `1`, expected a sequence"},
        {"u32 range", "[settings]\nname = \"n\"\nkind = \"k\"\ndepth = -1\n",
         "TOML parse error at line 4, column 9: invalid value: integer `-1`, expected an integer from 0 to "
         "4294967295"},
        {"nested record keeps its own line", "[settings]\nname = \"n\"\nkind = \"k\"\n\n[settings.auth]\nenv_var = \"T\"\n",
         "TOML parse error at line 5, column 1: missing field `type`"},
        {"nested record of the wrong kind names the record", "[settings]\nname = \"n\"\nkind = \"k\"\nauth = true\n",
         "TOML parse error at line 4, column 8: invalid type: boolean `true`, expected struct Auth"},
        {"element of a list of records", "[settings]\nname = \"n\"\nkind = \"k\"\nmirrors = [\n  { type = \"pat\" },\n  { type = 2 },\n]\n",
         "TOML parse error at line 6, column 12: invalid type: integer `2`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.text), c.expected);
    }
}

TEST(TomlRecordReader, UnknownKeysAreSkippedOrRefusedAtTheKey) {
    const std::string text = "[settings]\nname = \"n\"\nkind = \"k\"\ncomment = { any = [1, \"mixed\"] }\n";
    // Skipping does not depend on the shape of the value: here it is a table holding an array of
    // mixed types.
    EXPECT_EQ(read_text(text).name, "n");
    // The refusal points at column 1, where the key starts, and not at its value.
    EXPECT_EQ(error_of(text, UnknownKeys::Refuse),
              "TOML parse error at line 4, column 1: unknown field `comment`, expected one of `name`, `kind`, "
              "`checks`, `depth`, `threshold`, `enabled`, `tags`, `auth`, `mirrors`");
}

TEST(TomlRecordReader, IgnoredKeysAreAcceptedWhenUnknownKeysAreRefused) {
    ::toml::table document = parse_toml("type = \"circle\"\nradius = 2\n");
    std::uint32_t radius = 0;
    RecordReader record(Node(document), "struct Circle", UnknownKeys::Refuse);
    // Makes `type` known without storing it, as is needed when other code has already read that
    // key.
    record.ignore("type");
    record.required("radius", radius);
    record.read();
    EXPECT_EQ(radius, 2u);

    // Reads the same document without the ignore() call, to show that this call alone made `type`
    // acceptable. With a single bound key the message says "expected `radius`" and drops "one of".
    RecordReader strict(Node(document), "struct Circle", UnknownKeys::Refuse);
    strict.required("radius", radius);
    try {
        strict.read();
        FAIL() << "no error";
    } catch (const ServiceError& error) {
        EXPECT_EQ(read_problem(error), "unknown field `type`, expected `radius`");
    }
}

}  // namespace
}  // namespace plumewise::core::toml
