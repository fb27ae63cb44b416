/*
 * Covers the listing of a registry index folder and the reading of its query. The listing tests
 * write index files of one JSON record per line, at scope/package, and compare the summaries in a
 * short text form. The query tests pass raw query text, so percent decoding is part of what they
 * check.
 */
#include "plumewise/server/handlers/registry_index_routes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/server/envelope/http_api_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::server::handlers {
namespace {

// One index line, ended by its newline so that calls can be joined into a file. The name is "x" in
// every record, yet the listing is expected to say acme/words and the like, so IDs come from the
// file's path.
std::string entry(const std::string& vers, bool yanked = false) {
    return R"({"name":"x","vers":")" + vers + R"(","deps":[],"cksum":"c","features":{},"yanked":)" +
           (yanked ? "true" : "false") + R"(,"download_url":"u"})" + "\n";
}

// Writes each summary as ID, latest version and, if present, the versions array, closed by a
// semicolon. Records without that array are thus visibly different.
std::string latest_and_versions(const nlohmann::ordered_json& summaries) {
    std::string text;
    for (const auto& summary : summaries) {
        text += summary["id"].get<std::string>() + " " + summary["latest_version"].get<std::string>();
        if (summary.contains("versions")) text += " " + summary["versions"].dump();
        text += ";";
    }
    return text;
}

TEST(ListRegistryIndex, ChoosesTheHighestVersionAndListsCandidatesInFileOrder) {
    const testing::ScratchDir dir;
    dir.write("index/acme/words", entry("latest") + entry("zeta"));
    // The yanked 9.0.0 must appear nowhere, though it is the highest. 0.1.0 beats "latest" because
    // it is a real version. The repeated 0.1.0 stays twice in the versions array but gives a
    // single record with all_versions.
    dir.write("index/acme/mixed", entry("latest") + entry("0.1.0") + entry("0.1.0") + entry("9.0.0", true));
    dir.write("index/acme/a..b", entry("1.0.0"));
    // A line that is not JSON and a line of spaces are passed over without losing the good record
    // between them.
    dir.write("index/acme/broken", "{not json\n" + entry("2.0.0") + "   \n");
    dir.write("index/zed/tool", entry("1.0.0"));
    dir.write("index/zed/tool.d/more", entry("3.0.0"));

    const nlohmann::ordered_json listed = list_registry_index(dir.path() / "index", {});
    EXPECT_EQ(latest_and_versions(listed),
              R"(acme/broken 2.0.0 ["2.0.0"];acme/mixed 0.1.0 ["latest","0.1.0","0.1.0"];)"
              R"(acme/words zeta ["latest","zeta"];zed/tool 1.0.0 ["1.0.0"];)")
        << "a version chosen over texts; texts by text, descending; an unsafe package name skipped";

    const nlohmann::ordered_json every = list_registry_index(dir.path() / "index", {.all_versions = true});
    EXPECT_EQ(latest_and_versions(every),
              "acme/broken 2.0.0;acme/mixed latest;acme/mixed 0.1.0;acme/words latest;acme/words zeta;zed/tool 1.0.0;")
        << "one record per distinct version, in file order";

    EXPECT_EQ(latest_and_versions(list_registry_index(dir.path() / "index", {.scope = "zed"})), R"(zed/tool 1.0.0 ["1.0.0"];)")
        << "a folder in the place of a package file loads nothing";
    // An index folder that does not exist gives an empty array, not an error.
    EXPECT_EQ(list_registry_index(dir.path() / "missing", {}).dump(), "[]");
}

TEST(ReadRegistryIndexQuery, ReadsSwitchesStrictlyAndChecksTheScope) {
    const auto query = [](const std::string& text) {
        framework::api::Request request{.method = "GET", .query = text, .has_query = true};
        return read_registry_index_query(request);
    };
    // Only the exact texts "true" and "1" turn a switch on. Any other value counts as off and is
    // not refused.
    const std::pair<std::string, bool> switches[] = {{"all_versions=true", true}, {"all_versions=1", true},
                                                     {"all_versions=True", false}, {"all_versions=yes", false},
                                                     {"all_versions=", false},     {"other=1", false}};
    for (const auto& [text, on] : switches) EXPECT_EQ(query(text).all_versions, on) << text;
    EXPECT_TRUE(query("include_pre_release=1").include_pre_release);
    EXPECT_EQ(query("scope=%C3%A9quipe_1-x").scope, "équipe_1-x") << "letters of any script";

    // The scope is checked after decoding, and the message shows the decoded text: %2F as a slash,
    // + as a space. Two dots are reported as a path problem, a single dot as a forbidden
    // character.
    const std::pair<std::string, std::string> refused[] = {
        {"scope=", "Scope cannot be empty"},
        {"scope=a%2Fb", "Invalid scope format: 'a/b'. Scope must be a valid organization name without path separators."},
        {"scope=a%5Cb", "Invalid scope format: 'a\\b'. Scope must be a valid organization name without path separators."},
        {"scope=a..b", "Invalid scope format: 'a..b'. Scope must be a valid organization name without path separators."},
        {"scope=a.b", "Invalid scope format: 'a.b'. Scope must contain only alphanumeric characters, hyphens, and underscores."},
        {"scope=a+b", "Invalid scope format: 'a b'. Scope must contain only alphanumeric characters, hyphens, and underscores."},
    };
    for (const auto& [text, message] : refused) {
        try {
            query(text);
            // Reached only if nothing was thrown; without it an accepted scope would pass the test
            // unnoticed.
            ADD_FAILURE() << text;
        } catch (const envelope::HttpApiError& error) {
            EXPECT_EQ(error.status(), 400) << text;
            EXPECT_EQ(error.message(), message) << text;
        }
    }
}

}  // namespace
}  // namespace plumewise::server::handlers
