#include "plumewise/core/managed/change_refusal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plumewise::core::managed {
namespace {

std::string refusal_text(const std::optional<ServiceError>& refusal) {
    return refusal ? refusal->what() : "(allowed)";
}

TEST(ChangeRefusal, ReturnsTheGatesRefusalAsAValueAndKeepsTheCallersContext) {
    const SkillChange change{.skill_id = "pdf", .content_digest = "sha256-tree-v2:00", .skill_dir = {}, .editable = false};
    struct Case {
        ManagedLoad context;
        std::string text;
    };
    const Case cases[] = {
        {NotManaged{}, "(allowed)"},
        {NoValidState{"no state yet", false}, "(allowed)"},
        {SettingsUnusable{"bad key"}, "Validation error: the managed settings can't be used: bad key"},
        {NoValidState{"not enrolled", true},
         "Validation error: a valid managed state is required to change skills: not enrolled"},
    };
    for (const Case& c : cases) {
        const ManagedLoad context = managed_context_get_or_load(c.context);
        EXPECT_EQ(context.index(), c.context.index());
        EXPECT_EQ(refusal_text(gate_change_refusal(context, change)), c.text);
        EXPECT_EQ(refusal_text(record_refusal(context, change, "/nonexistent/data")), c.text);
    }
    EXPECT_TRUE(std::holds_alternative<NotManaged>(managed_context_get_or_load(std::nullopt)));
}

}  // namespace
}  // namespace plumewise::core::managed
