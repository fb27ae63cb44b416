/*
 * Checks the version format rule and the short texts that describe where a dependency comes from.
 */
#include "plumewise/core/manifest/manifest_validation.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/manifest/origin_labels.hpp"

namespace plumewise::core::manifest {
namespace {

TEST(ManifestValidation, AcceptsOnlyPlainThreePartVersions) {
    for (std::string_view good : {"1.2.3", "10.0.0", "0.0.0"}) {
        EXPECT_EQ(plain_semver_problem(good), std::nullopt) << good;
    }
    // The whole text must match, so a `v` prefix, a fourth part, an empty part or a trailing space
    // is refused. The message quotes the input as given: an empty one yields "format: . Expected".
    for (std::string_view bad : {"1.2", "1.2.3-beta", "v1.2.3", "1.2.3.4", "1..3", "", "1.2.3 ", "1.2.x"}) {
        EXPECT_EQ(plain_semver_problem(bad),
                  "Invalid semantic version format: " + std::string(bad) + ". Expected MAJOR.MINOR.PATCH");
    }
}

TEST(ManifestValidation, LabelsOriginsByKindAndLocation) {
    // The location leaves out the branch and the editable flag. A repository origin joins its two
    // names with a slash, as in `acme/lint`.
    const std::tuple<model::Origin, std::string_view, std::string> cases[] = {
        {model::GitOrigin{"https://git.example/r.git", model::GitRef::branch("main")}, "git", "https://git.example/r.git"},
        {model::LocalOrigin{"../skills/x", true}, "local", "../skills/x"},
        {model::ZipUrlOrigin{"https://files.example/x.zip"}, "zip-url", "https://files.example/x.zip"},
        {model::RepositoryOrigin{"acme", "lint", std::nullopt}, "repository", "acme/lint"},
    };
    for (const auto& [origin, label, location] : cases) {
        EXPECT_EQ(origin_kind_label(origin), label);
        EXPECT_EQ(origin_location_text(origin), location);
    }
}

}  // namespace
}  // namespace plumewise::core::manifest
