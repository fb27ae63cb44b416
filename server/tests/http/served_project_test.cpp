/*
 * Checks the guard for endpoints that need a project: it returns quietly for a served project and
 * throws a 400 for the other two scopes, each with its own message, so that a client can tell
 * global scope from a server without a project.
 */
#include "plumewise/server/http/served_project.hpp"

#include <gtest/gtest.h>

#include "plumewise/server/http/http_api_error.hpp"

namespace plumewise::server::http {
namespace {

TEST(RequireServedProject, PassesOnlyForAServedProject) {
    EXPECT_NO_THROW(require_served_project(ServedScope::Project));
    const std::pair<ServedScope, std::string> refused[] = {
        {ServedScope::Global, "This endpoint requires a served project and is unavailable in global scope"},
        {ServedScope::Unconfigured, "This endpoint requires a configured served project"},
    };
    for (const auto& [scope, message] : refused) {
        try {
            require_served_project(scope);
            // Reached only when the guard lets the scope through; without this line the test would
            // then pass.
            ADD_FAILURE() << message;
        } catch (const HttpApiError& error) {
            EXPECT_EQ(error.status(), 400);
            EXPECT_EQ(error.code(), "BAD_REQUEST");
            EXPECT_EQ(error.message(), message);
        }
    }
}

}  // namespace
}  // namespace plumewise::server::http
