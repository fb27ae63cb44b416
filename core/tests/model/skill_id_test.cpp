/*
 * Checks which texts become a SkillId, which message refuses the others, and how ids compare. The
 * rules apply in a fixed order, blank first, then length, then shape, so a text that breaks
 * several is reported by the earliest. An accepted id keeps its bytes unchanged, and equality and
 * hashing go by those bytes.
 */
#include "plumewise/core/model/skill_id.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::model {
namespace {

const std::string kEmpty = "Skill ID cannot be empty";
const std::string kTooLong = "Skill ID too long (max 255 bytes)";
const std::string kShape =
    "Skill ID must be 'name' or 'scope/name' using only alphanumeric, dash, or underscore characters";

// Letters and digits beyond ASCII count as alphanumeric, and 255 bytes is the longest id still
// accepted.
TEST(ValidateSkillId, AcceptsNamesAndScopedNamesAsGiven) {
    for (const std::string& text : std::vector<std::string>{"acme/pdf-tools", "pdf_tools", "café", "x²",
                                                            "日本語/ツール", "a/café", "A-1_b", std::string(255, 'a')}) {
        EXPECT_EQ(validate_skill_id(text).str(), text) << text;
    }
}

TEST(ValidateSkillId, RefusesWithTheFirstFailingRulesMessage) {
    struct Case {
        std::string text;
        // A reference is enough here, since the messages are namespace constants that outlive the
        // table.
        const std::string& message;
    };
    const Case cases[] = {
        {"", kEmpty},
        {"   ", kEmpty},
        {"\u3000\t", kEmpty},  // Unicode white space counts as blank
        {" pdf", kShape},
        {std::string(256, 'a'), kTooLong},
        {[] {
             // The limit counts bytes: 128 characters would fit, but at two bytes each they make
             // 256, one too many.
             std::string text;
             for (int i = 0; i < 128; ++i) text += "é";  // 128 characters, 256 bytes
             return text;
         }(),
         kTooLong},
        {std::string(150, ' ') + std::string(150, 'a'), kTooLong},  // length before characters
        {"acme/", kShape},
        {"/pdf", kShape},
        {"a//b", kShape},
        {"a/b/c", kShape},
        {"pdf.tools", kShape},
        {"pdf tools", kShape},
        {"pdf@1", kShape},
        {"a:b", kShape},
        {"a\\b", kShape},
        {"pdf\n", kShape},
        {"bad\xff", kShape},
        {"caf\xC3\xA9/a b", kShape},  // beyond ASCII first, then a byte no name takes
        {"a b/caf\xC3\xA9", kShape},
        {"a/caf\xC3\xA9/b", kShape},
    };
    for (const Case& c : cases) {
        try {
            validate_skill_id(c.text);
            // ADD_FAILURE records the failure and lets the loop go on, so one run reports each
            // wrongly accepted text.
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), ServiceError::Kind::Validation) << c.text;
            EXPECT_EQ(error.what(), "Validation error: " + c.message) << c.text;
        }
    }
}

TEST(SkillId, ComparesAndHashesByItsBytes) {
    SkillId a = validate_skill_id("acme/pdf");
    EXPECT_EQ(a, validate_skill_id("acme/pdf"));
    EXPECT_NE(a, validate_skill_id("Acme/pdf"));
    // The hash equals that of the plain string, and the comparison above shows that case matters.
    EXPECT_EQ(std::hash<SkillId>{}(a), std::hash<std::string>{}("acme/pdf"));
}

}  // namespace
}  // namespace plumewise::core::model
