/*
 * Pins how requirement text typed by a user is read: each accepted text is parsed and written back
 * in one canonical form, and refused text must raise a validation error. The exact-version check
 * runs on the parser's result, so it sees requirements after their defaults are filled in.
 */
#include "plumewise/core/model/version_requirement.hpp"

#include <gtest/gtest.h>

namespace plumewise::core::model {
namespace {

// A bare version's operator depends on its length: "1.2.3" becomes "=1.2.3", but "1.2" becomes
// "^1.2". Comma-separated parts get theirs separately, and build metadata is dropped.
TEST(ParseVersionRequirement, NormalisesHowUsersWriteVersions) {
    const std::pair<std::string, std::string> cases[] = {
        {" latest ", "*"},
        {"LATEST", "*"},
        {"LaTeSt", "*"},
        {"", "*"},
        {"  ", "*"},
        {"*", "*"},
        {" 1.2.3 ", "=1.2.3"},
        {"1.2.3", "=1.2.3"},
        {"1.2", "^1.2"},
        {"^1.2", "^1.2"},
        {"~1.2", "~1.2"},
        {">=1.0, <2.0", ">=1.0, <2.0"},
        {"1.2.3-rc.1", "=1.2.3-rc.1"},
        {"1.2.3+b1", "=1.2.3"},
        {"1.0,2.0", "^1.0, ^2.0"},
        {"x", "*"},
    };
    for (const auto& [text, canonical] : cases) {
        EXPECT_EQ(parse_version_requirement(text).to_string(), canonical) << "'" << text << "'";
    }
    EXPECT_EQ(parse_version_requirement(">=1.0, <2.0").comparators.size(), 2u);
}

TEST(ParseVersionRequirement, RefusesWithTheTrimmedText) {
    for (const char* text : {"1.2.3.4", " 1.2.3.4 ", "some words", "latest-ish", ">=1.0,"}) {
        try {
            parse_version_requirement(text);
            // Records the failure without leaving the loop, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "accepted " << text;
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), ServiceError::Kind::Validation);
            std::string trimmed(text);
            trimmed.erase(0, trimmed.find_first_not_of(' '));
            trimmed.erase(trimmed.find_last_not_of(' ') + 1);
            EXPECT_EQ(error.detail(), "Invalid constraint format: " + trimmed);
        }
    }
}

// Two comparators give no exact version even when they are identical, as in "=1.2.3, =1.2.3"; nor
// does a partial "=1.2".
TEST(ExactVersionOfRequirement, AdmitsOnlyOneExactFullVersion) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"1.2.3", "1.2.3"},
        {"=1.2.3", "1.2.3"},
        {"1.2.3-rc.1", "1.2.3-rc.1"},
        {"1.2.3+build.7", "1.2.3"},
        {"^1.2.3", std::nullopt},
        {"~1.2.3", std::nullopt},
        {"1.2", std::nullopt},
        {"=1.2", std::nullopt},
        {"=1.2.3, =1.2.3", std::nullopt},
        {">=1.2.3", std::nullopt},
        {"*", std::nullopt},
        {"latest", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(exact_version_of_requirement(parse_version_requirement(text)), expected) << "'" << text << "'";
    }
}

}  // namespace
}  // namespace plumewise::core::model
