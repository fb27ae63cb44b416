/*
 * Pins how one edit changes a document: apply_edit returns either the new text or an EditError,
 * and shown flattens both into one string for table comparison. The cases fix the order of the
 * argument checks, the search for a target by exact match first and tolerant white space second,
 * and the limit set by the protected region. Separate tables check the byte ranges that the
 * tolerant search reports and how an empty region is added to a document.
 */
#include "plumewise/agents/skillopt/edits/apply_edit.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::skillopt::edits {
namespace {

const std::string kBegin(kProtectedBegin);
// Built from kBegin, so it has to stay below it: globals of one source file are initialised in the
// order they are written.
const std::string kRegion = kBegin + "\n\nkeep\n" + std::string(kProtectedEnd);

// Impact is the same in every edit made here, since the cases only vary operation, target and
// content.
Edit edit(EditOp op, std::optional<std::string> target, std::optional<std::string> content) {
    return {.op = op, .target = std::move(target), .content = std::move(content), .impact = 1};
}

// Errors come out as "error " and the name, so a case whose resulting document began that way
// could not be told from a failure.
std::string shown(const EditOutcome& outcome) {
    if (const auto* error = std::get_if<EditError>(&outcome)) return "error " + std::string(edit_error_name(*error));
    return std::get<std::string>(outcome);
}

struct EditCase {
    std::string what;
    std::string text;
    Edit edit;
    std::string expected;  // the new document, or "error <name>"
};

TEST(ApplyEdit, AppliesEachOperationOutsideTheProtectedRegion) {
    using enum EditOp;
    // Three cases show that this character is not folded with ordinary blanks: it matches itself,
    // but not a plain space.
    const std::string nbsp = "\u00a0";
    // An append before the marker gets a line break only if its content lacks one: X and X with a
    // break give the same document, and empty content adds nothing. Checks run in a fixed order,
    // missing target, then missing content, then the search, so an edit with several faults
    // reports the first. The exact search covers the text before the tolerant one starts, which is
    // why "x y" skips the earlier "x  y".
    const std::vector<EditCase> cases = {
        // The marker keeps a line of its own.
        {"append goes before the marker", "line\n" + kRegion, edit(Append, {}, "X"), "line\nX\n" + kRegion},
        {"append of a whole line", "line\n" + kRegion, edit(Append, {}, "X\n"), "line\nX\n" + kRegion},
        {"append of nothing", "line\n" + kRegion, edit(Append, {}, ""), "line\n" + kRegion},
        {"append without a marker ends the text", "line", edit(Append, {}, "X"), "lineX"},
        {"append ignores its target", "line\n" + kRegion, edit(Append, "line", "X"), "line\nX\n" + kRegion},
        {"append needs content, even on nothing", "", edit(Append, {}, {}), "error MissingContent"},
        {"an empty target is never found", "text", edit(InsertAfter, "", "x"), "error AnchorNotFound"},
        {"a missing target is told before content", "text", edit(InsertAfter, {}, {}), "error MissingTarget"},
        {"missing content is told before the search", "text", edit(InsertAfter, "absent", {}), "error MissingContent"},
        {"replace checks its target first", "text", edit(Replace, {}, "x"), "error MissingTarget"},
        {"replace needs content", "text", edit(Replace, "text", {}), "error MissingContent"},
        {"delete needs a target", "text", edit(Delete, {}, "x"), "error MissingTarget"},
        {"a target only in the region is protected", "intro\n" + kRegion, edit(Replace, "keep", "x"),
         "error TargetsProtected"},
        {"the earlier of two targets is taken", "keep\n" + kRegion, edit(Replace, "keep", "kept"),
         "kept\n" + kRegion},
        {"insert after adds nothing around", "one two", edit(InsertAfter, "one", "!"), "one! two"},
        {"white space differences are forgiven", "pre alpha\n beta post", edit(Replace, "alpha   \tbeta", "X"),
         "pre X post"},
        {"one blank matches a blank line", "one\n\ntwo", edit(Replace, "one two", "1 2"), "1 2"},
        {"a trailing blank takes in the whole run", "word\n\n\nnext", edit(Replace, "word ", "word "), "word next"},
        {"a non-breaking space must stand as it is", "a b", edit(Delete, "a" + nbsp + "b", {}),
         "error AnchorNotFound"},
        {"a non-breaking space matches itself", "a" + nbsp + "b c", edit(Delete, "a" + nbsp + "b", {}), " c"},
        {"a match may run into the marker", "abc" + kRegion, edit(Replace, "c" + kBegin, "C"),
         "abC\n\nkeep\n" + std::string(kProtectedEnd)},
        {"delete keeps the white space around", "a middle b", edit(Delete, "middle", "ignored"), "a  b"},
        {"the exact match wins over an earlier tolerant one", "x  y then x y", edit(Replace, "x y", "Z"),
         "x  y then Z"},
    };
    for (const EditCase& test : cases) {
        EXPECT_EQ(shown(apply_edit(test.text, test.edit)), test.expected) << test.what;
    }
}

TEST(FindWhitespaceTolerant, MapsTheNormalisedMatchBackOntoTheText) {
    using Range = std::optional<std::pair<std::size_t, std::size_t>>;
    // Ranges are start and end offsets in the original text, with the end exclusive. In the first
    // row alpha starts at 4 and beta ends before 15, although the needle's white space differs. A
    // blank at the end of the needle covers the full run of three line breaks, 4 + 3 = 7, but
    // "tail  " stops at 5 because the exact match is found first.
    const std::vector<std::tuple<std::string, std::string, Range>> cases = {
        {"pre alpha\n beta post", "alpha   \tbeta", Range({4, 15})},
        {"word\n\n\nnext", "word ", Range({0, 7})},
        {"tail  ", "tail ", Range({0, 5})},  // exact first
        {"tail\t\t", "tail ", Range({0, 6})},
        {" \x0b ", " ", Range({0, 1})},
        {"a\x0b" "b", "a b", std::nullopt},  // vertical tab is an ordinary character
        {"anything", "", std::nullopt},
        {"\r\nlead", "\tlead", Range({0, 6})},
    };
    for (const auto& [text, needle, range] : cases) {
        EXPECT_EQ(find_whitespace_tolerant(text, needle), range) << text << " / " << needle;
    }
}

// A line break is added only when the text is not empty and does not already end in one. The begin
// marker alone counts as an existing region, so a document without the end marker comes back
// unchanged.
TEST(EnsureProtectedRegion, AppendsAnEmptyRegionOnItsOwnLine) {
    const std::string region = kBegin + "\n\n" + std::string(kProtectedEnd);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", region},
        {"text", "text\n" + region},
        {"text\n", "text\n" + region},
        {"text\n" + kBegin + "\nno end", "text\n" + kBegin + "\nno end"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ensure_protected_region(text), expected) << text;
}

}  // namespace
}  // namespace plumewise::agents::skillopt::edits
