#include "plumewise/core/install/fetch_step_text.hpp"

#include <gtest/gtest.h>

namespace plumewise::core::install {
namespace {

TEST(FetchStepText, NamesTheSkillAndWhereItComesFromWithoutCredentials) {
    const struct {
        model::Origin origin;
        std::optional<std::string> id;
        std::string text;
    } cases[] = {
        {model::GitOrigin{"git://127.0.0.1:9418/big.git", model::GitRef::default_branch(), std::nullopt}, std::nullopt,
         "Fetching big (git://127.0.0.1:9418/big.git)\u2026"},
        {model::GitOrigin{"https://host/team/skills.git", model::GitRef::tag("v1"), std::filesystem::path("skills/pdf/")},
         std::nullopt, "Fetching pdf (https://host/team/skills.git)\u2026"},
        {model::GitOrigin{"https://user:secret@host/big.git", model::GitRef::default_branch(), std::nullopt}, std::nullopt,
         "Fetching big (https://***@host/big.git)\u2026"},
        {model::ZipUrlOrigin{"https://host/dl/report.ZIP?sig=1"}, std::nullopt,
         "Fetching report (https://host/dl/report.ZIP?sig=1)\u2026"},
        {model::RepositoryOrigin{"team", "pdf", std::nullopt}, "pdf", "Fetching pdf (team/pdf)\u2026"},
        {model::LocalOrigin{"../cat/skills/lint-fix/", false}, std::nullopt,
         "Fetching lint-fix (../cat/skills/lint-fix/)\u2026"},
        {model::LocalOrigin{"src/x", false}, "known", "Fetching known (src/x)\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(fetch_step_text(c.origin, c.id), c.text);
}

TEST(FetchStepText, CountsTheSkillAmongMoreThanOne) {
    const model::Origin origin = model::GitOrigin{"git://h/skills.git", model::GitRef::tag("v1"), std::filesystem::path("skills/pdf")};
    EXPECT_EQ(fetch_step_text(origin, "pdf", FetchPosition{37, 150}), "Fetching 37/150 pdf (git://h/skills.git)\u2026");
    EXPECT_EQ(fetch_step_text(origin, "pdf", FetchPosition{1, 1}), "Fetching pdf (git://h/skills.git)\u2026");
}

}  // namespace
}  // namespace plumewise::core::install
