/*
 * Checks that require_served_project lets a project scope through and throws an HttpApiError for
 * the global and unconfigured ones.
 */
#include "plumewise/server/handlers/served_project.hpp"

#include <gtest/gtest.h>

#include "plumewise/server/envelope/http_api_error.hpp"

namespace plumewise::server::handlers {
namespace {

TEST(RequireServedProject, PassesOnlyForAServedProject) {
    EXPECT_NO_THROW(require_served_project(startup::ServedScope::Project));
    // Both refusals share status 400 and the code BAD_REQUEST, so only the message tells the
    // caller which scope was met.
    const std::pair<startup::ServedScope, std::string> refused[] = {
        {startup::ServedScope::Global, "This endpoint requires a served project and is unavailable in global scope"},
        {startup::ServedScope::Unconfigured, "This endpoint requires a configured served project"},
    };
    for (const auto& [scope, message] : refused) {
        try {
            require_served_project(scope);
            // Runs only when nothing was thrown, so a scope let through by mistake fails here.
            ADD_FAILURE() << message;
        } catch (const envelope::HttpApiError& error) {
            EXPECT_EQ(error.status(), 400);
            EXPECT_EQ(error.code(), "BAD_REQUEST");
            EXPECT_EQ(error.message(), message);
        }
    }
}

}  // namespace
}  // namespace plumewise::server::handlers
