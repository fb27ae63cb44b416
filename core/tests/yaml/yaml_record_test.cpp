/*
 * Checks how a record reader fills typed fields from a YAML mapping and words its errors.
 * read_front runs the whole sequence on one struct: bind the fields, read, then collect the keys
 * left over. error_of wraps it and returns the message for exact comparison.
 */
#include "plumewise/core/yaml/yaml_record.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/yaml/yaml_loader.hpp"

namespace plumewise::core::yaml {
namespace {

struct Front {
    std::string name;
    std::optional<std::string> version;
    std::optional<std::vector<std::string>> tags;
    std::optional<TextPairs> metadata;
    std::vector<std::string> others;
};

Front read_front(const std::string& text) {
    Front front;
    RecordReader record(load_single_document(text), "struct Front");
    // Binding comes before reading: read() fills these fields in place, so front must stay alive
    // and unmoved until it returns.
    record.required("name", front.name);
    record.optional("version", front.version);
    record.optional("tags", front.tags);
    record.optional("metadata", front.metadata);
    record.read();
    for (const auto& [key, value] : record.others()) front.others.push_back(key);
    return front;
}

std::string error_of(const std::string& text) {
    try {
        read_front(text);
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::YamlRead);
        return error.what();
    }
    return "no error";
}

TEST(YamlRecordReader, ReadsBoundKeysAndKeepsTheOthersInDocumentOrder) {
    const Front front = read_front("zeta: 1\nname: 12\nversion: ~\ntags: [a, b]\nmetadata: {k: v}\nalpha: x\n");
    EXPECT_EQ(front.name, "12") << "a scalar reads as written";
    EXPECT_FALSE(front.version) << "null reads as absent";
    EXPECT_EQ(front.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(front.metadata, (TextPairs{{"k", "v"}}));
    EXPECT_EQ(front.others, (std::vector<std::string>{"zeta", "alpha"}));
}

TEST(YamlRecordReader, ReportsTheFirstProblemInTheFixedOrder) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // With both tags and name of the wrong type, tags is reported: it stands first in the text,
    // though name is bound first. A null for the required name is a type error, not a missing
    // field, whereas an optional field takes null as absent.
    const std::vector<Case> cases = {
        {"- a\n", "invalid type: a sequence, expected struct Front"},
        {"version: 1\n", "missing field `name`"},
        {"name: ~\n", "name: invalid type: null, expected a string"},
        {"name: n\nname: m\n", "duplicate field `name`"},
        {"tags: x\nname: [a]\n", "tags: invalid type: a string, expected a sequence"},
        {"name: n\nmetadata: [a]\n", "metadata: invalid type: a sequence, expected a map"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace plumewise::core::yaml
