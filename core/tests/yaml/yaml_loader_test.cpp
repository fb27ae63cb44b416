/*
 * Checks that the YAML loader refuses malformed or explosively large input and turns good input
 * into the expected nodes. Refusals go through read_error, which reduces a load to its message, so
 * refused and accepted texts are both judged as strings. Accepted documents are compared as JSON
 * or by tag.
 */
#include "plumewise/core/yaml/yaml_loader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "plumewise/core/yaml/yaml_document.hpp"

namespace plumewise::core::yaml {
namespace {

// Checks the error's kind on the way, so callers compare only the text; an exception of another
// type escapes and fails the test.
std::string read_error(const std::string& text) {
    try {
        load_single_document(text);
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::YamlRead);
        return error.what();
    }
    return "(no error)";
}

// Lists of nine aliases of the list before: a few hundred bytes that expand to 9^8 lists.
std::string billion_laughs() {
    std::string text = "a: &a [\"lol\"]\n";
    for (char level = 'b'; level <= 'i'; ++level) {
        const char previous = static_cast<char>(level - 1);
        text += std::string(1, level) + ": &" + level + " [";
        for (int i = 0; i < 9; ++i) text += std::string(i ? ", " : "") + "*" + previous;
        text += "]\n";
    }
    return text;
}

std::string nested_sequences(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(YamlLoader, HostileDocumentsAreRefusedQuickly) {
    struct Case {
        std::string text;
        std::string error_part;
    };
    // In the shared-list case, a holds 63 lists under the root map, 64 levels as written; b's own
    // list around *a makes 1 + 1 + 63 = 65.
    const Case cases[] = {
        {"loop: &a [*a]", "alias *a refers to a node that contains it"},
        {"m: &m {k: *m}", "alias *m refers to a node that contains it"},
        {"x: *nowhere", "alias *nowhere names no anchor defined before it"},
        {billion_laughs(), "aliases expand the document to more than 4096 nodes"},
        {nested_sequences(kMaxNesting + 1), "collections nested deeper than 64 levels"},
        // A deep list shared through an alias nests deeper than any list as written.
        {"a: &a " + nested_sequences(kMaxNesting - 1) + "\nb: [*a]", "deeper than 64 levels once aliases are followed"},
        {",", "did not find expected node content at line 1 column 1"},
        {",a", "did not find expected node content"},
        {"!!a, b]", "did not find expected"},
        {"a: 1\n---\nb: 2", "more than one YAML document; expected exactly one"},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const std::string error = read_error(c.text);
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.text.substr(0, 80) << "\n gave: " << error;
        // The right message is not enough: it must come without first building the 43,046,721
        // lists of the alias case.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.text.substr(0, 80);
    }
}

TEST(YamlLoader, ScalarBytesOfAnExpansionAreCapped) {
    // Ten aliases of half the minimum make five times kMinExpansionBytes out of a handful of
    // nodes, so the node limit can't be what refuses it.
    const std::string big(kMinExpansionBytes / 2, 'x');
    std::string text = "a: &a \"" + big + "\"\nb: [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n";
    EXPECT_NE(read_error(text).find("bytes of scalars"), std::string::npos);
}

TEST(YamlLoader, AliasesShareTheAnchoredNode) {
    // The anchor b is defined twice, and an alias takes the latest definition before it: use gets
    // the map, last gets 2.
    const std::optional<Node> document =
        load_single_document("base: &b {x: 1, y: [a, 'b']}\nuse: *b\nagain: &b 2\nlast: *b\n");
    ASSERT_TRUE(document);
    EXPECT_EQ(to_json(*document), nlohmann::ordered_json::parse(
                                      R"({"base": {"x": 1, "y": ["a", "b"]}, "use": {"x": 1, "y": ["a", "b"]},
                                          "again": 2, "last": 2})"));
    // Just within the limits: as deep as allowed, and a small document sharing a node a few hundred times.
    EXPECT_EQ(read_error(nested_sequences(kMaxNesting)), "(no error)");
    std::string shared = "a: &a [1, 2, 3]\nb: [";
    // Each alias stands for a list and its three items, so 300 * 4 = 1200 nodes, below 4096; YAML
    // allows the trailing comma.
    for (int i = 0; i < 300; ++i) shared += "*a, ";
    EXPECT_EQ(read_error(shared + "]"), "(no error)");
}

TEST(YamlLoader, TagsTellQuotedFromPlainScalars) {
    // A plain scalar carries ? and a quoted one !, while a written tag replaces either: the quoted
    // "2" under !!int becomes a number.
    const std::optional<Node> document = load_single_document("p: 1\nq: '1'\nt: !!int \"2\"\ns: !x 3");
    ASSERT_TRUE(document);
    std::vector<std::string> tags;
    for (const auto& [key, value] : document->entries()) tags.push_back(value.tag());
    EXPECT_EQ(tags, (std::vector<std::string>{"?", "!", "tag:yaml.org,2002:int", "!x"}));
    EXPECT_EQ(to_json(*document), nlohmann::ordered_json::parse(R"({"p": 1, "q": "1", "t": 2, "s": 3})"));
    EXPECT_FALSE(load_single_document("# only a comment\n\n"));
}

}  // namespace
}  // namespace plumewise::core::yaml
