// The registry routes of `server serve`: the project's repositories, their marketplace listings
// marked installed or not, and the versions the sources offer for one skill, asked with curl over
// a local catalogue, a git daemon marketplace, a loopback http registry and a closed port.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "marketplace_repo.hpp"
#include "plumewise/testing/http_server.hpp"
#include "served_project.hpp"

namespace plumewise::e2e {
namespace {

// Creates any missing parents along with the skill folder, so callers can name a source folder
// that does not exist yet.
void add_versioned_skill(const fs::path& folder, const std::string& name, const std::string& version) {
    fs::create_directories(folder / name);
    write_text(folder / name / "SKILL.md", skill_md(name, version));
}

// The same requests are sent to a read-only server and then to a writable one. Of the three
// repositories only market can be listed through the marketplace routes, and the project itself
// contributes the installed marks.
TEST(ServerRegistryRoutes, SourcesAndTheirMarketplaceListings) {
    testing::GitRepos repos;
    commit_marketplace(repos.create("market"), {{"pdf", "2.0.0"}, {"docx", "0.1.0"}});
    // The daemon is declared after the repositories it serves and is therefore destroyed before
    // them. The marketplace is already committed when it starts.
    const testing::GitDaemon daemon(repos);
    testing::TestHttpServer registry;  // listed only; never asked
    registry.start();
    testing::ScratchDir shelf;
    add_versioned_skill(shelf.path(), "lint", "1.0.0");

    // The manifest is fixed when the project is constructed, so the daemon and the registry must
    // be running by then to supply their URLs. The entries carry priorities 1 to 3 in the order
    // the sources answer is expected to have.
    const ServedProject served(kProjectManifest + "\n" +
                               repository_entry("shelf", "local", "path", shelf.path().string(), 1) +
                               repository_entry("market", "git-marketplace", "url", daemon.url("market"), 2) +
                               repository_entry("reg", "http-registry", "index_url", registry.url("/index"), 3));
    // The project holds pdf but not docx, which makes the first marketplace entry installed and
    // the second one not.
    add_versioned_skill(served.project() / "skills", "pdf", "2.0.0");
    const std::string requests = with_verbs(R"(
ask sources "$base/api/v1/registry/sources"
ask shelf "$base/api/v1/registry/sources/shelf/skills"
ask reg "$base/api/v1/registry/sources/reg/skills"
ask market "$base/api/v1/registry/sources/market/skills"
ask catalogue "$base/api/v1/registry/sources/market/marketplace"
ask skills "$base/api/v1/registry/skills"
post refresh /registry/refresh ''
)");
    ASSERT_EQ(served.serve({}, requests).out, "exit=0\n") << served.read("stderr");

    // The path is passed through dump() so that it is quoted and escaped as a JSON string. A local
    // source has a path and a null url, and the other two kinds have it the other way round.
    EXPECT_EQ(data_of(served.answer("sources")), nlohmann::json::parse(R"([
        {"name":"shelf","sourceType":"local","url":null,"path":)" + nlohmann::json(shelf.path().string()).dump() +
                                                                        R"(,"supportsMarketplace":false},
        {"name":"market","sourceType":"git-marketplace","url":")" + daemon.url("market") +
                                                                        R"(","path":null,"supportsMarketplace":true},
        {"name":"reg","sourceType":"http-registry","url":")" + registry.url("/index") +
                                                                        R"(","path":null,"supportsMarketplace":false}])"));
    // The comparison above works on parsed values and ignores the order of keys, so the order
    // needs this search in the raw text.
    EXPECT_TRUE(served.answer("sources").body.find(R"({"name":"shelf","sourceType":"local","url":null,"path":)") !=
                std::string::npos)
        << "keys in record order";
    // The two refusals differ: shelf is a known source without a marketplace and gets 400, while
    // reg is answered as not found although the sources route lists it.
    EXPECT_EQ(served.answer("shelf").body,
              error_body("BAD_REQUEST", "Source 'shelf' does not support marketplace.json"));
    EXPECT_EQ(served.answer("reg").body, error_body("NOT_FOUND", "Source 'reg' not found"));

    // The entries keep the order of the catalogue, pdf before docx, and are not sorted by name.
    const nlohmann::json market = data_of(served.answer("market"));
    EXPECT_EQ(market["sourceName"], "market");
    EXPECT_EQ(market["count"], 2);
    ASSERT_EQ(market["skills"].size(), 2u) << market;
    EXPECT_EQ(market["skills"][0]["id"], "pdf");
    EXPECT_EQ(market["skills"][0]["version"], "2.0.0");
    EXPECT_EQ(market["skills"][0]["author"], nullptr);
    EXPECT_EQ(market["skills"][0]["installed"], true);
    EXPECT_EQ(market["skills"][1]["id"], "docx");
    EXPECT_EQ(market["skills"][1]["installed"], false);

    // The catalogue route gives download URLs but no installed flag, since that flag depends on
    // the project and not on the marketplace.
    const nlohmann::json catalogue = data_of(served.answer("catalogue"));
    EXPECT_EQ(catalogue["skills"].size(), 2u);
    EXPECT_TRUE(catalogue["skills"][0].contains("download_url")) << catalogue;
    EXPECT_FALSE(catalogue["skills"][0].contains("installed"));

    // The totals count differently from the list. Two sources are counted, shelf and market, but
    // only market has an entry, and the two skills are its pdf and docx; lint on the shelf is not
    // among them.
    const nlohmann::json skills = data_of(served.answer("skills"));
    EXPECT_EQ(skills["totalSources"], 2) << "the local source counts; the http registry is none";
    EXPECT_EQ(skills["totalSkills"], 2);
    ASSERT_EQ(skills["sources"].size(), 1u);
    EXPECT_EQ(skills["sources"][0], market);
    EXPECT_EQ(served.answer("refresh").status, 403);

    // The second run stores its answers under the same names, so everything that concerns the
    // read-only server must be checked before this line.
    ASSERT_EQ(served.serve({"--enable-write"}, requests).out, "exit=0\n") << served.read("stderr");
    EXPECT_EQ(served.answer("refresh").status, 200);
    // A refresh answers with the full listing, so a client does not have to ask for it again.
    EXPECT_EQ(served.answer("refresh").body, served.answer("skills").body);
}

TEST(ServerRegistryRoutes, VersionsNewestFirstOrNoneWhenASourceCannotBeListed) {
    testing::ScratchDir folders;
    // The four folders are chosen for the sort: the highest version is in the second, the same
    // version is in the first and third, and the last has a version that is not a number.
    add_versioned_skill(folders.path() / "one", "demo", "2.0.0");
    add_versioned_skill(folders.path() / "two", "demo", "10.0.0");
    add_versioned_skill(folders.path() / "three", "demo", "2.0.0");
    add_versioned_skill(folders.path() / "four", "demo", "latest");
    fs::create_directories(folders.path() / "one/plain");
    // This header has no version, and the answer further down is expected to report it as 1.0.0.
    write_text(folders.path() / "one/plain/SKILL.md", "---\nname: plain\ndescription: No version\n---\n");
    std::string repositories;
    int priority = 1;
    for (const std::string name : {"one", "two", "three", "four"}) {
        repositories += repository_entry(name, "local", "path", (folders.path() / name).string(), priority++);
    }
    const std::string requests = R"(
ask demo "$base/api/v1/registry/skills/demo/versions"
ask plain "$base/api/v1/registry/skills/plain/versions"
ask capital "$base/api/v1/registry/skills/Demo/versions"
)";
    const ServedProject served(kProjectManifest + "\n" + repositories);
    ASSERT_EQ(served.serve({}, requests).out, "exit=0\n") << served.read("stderr");
    // Versions are compared as numbers: 10.0.0 comes before 2.0.0, whereas as text "2" would rank
    // above "10". Of the two equal versions the one from "one" precedes that from "three", and
    // "latest" comes last.
    EXPECT_EQ(served.answer("demo").body, envelope(nlohmann::ordered_json::parse(R"({"id":"demo","versions":[
        {"version":"10.0.0","repo":"two"},{"version":"2.0.0","repo":"one"},{"version":"2.0.0","repo":"three"},
        {"version":"latest","repo":"four"}]})")));
    EXPECT_EQ(data_of(served.answer("plain"))["versions"],
              nlohmann::json::parse(R"([{"version":"1.0.0","repo":"one"}])"));
    // The id is matched with case, and an id that no source has is a success with an empty list
    // and not a 404.
    EXPECT_EQ(served.answer("capital").body, envelope({{"id", "Demo"}, {"versions", nlohmann::ordered_json::array()}}));

    // Nothing answers at that git address. A single source that cannot be reached empties the
    // whole answer, so demo shows no versions although four folders offer it, and the reason is
    // found only in the log.
    const ServedProject down(kProjectManifest + "\n" + repositories +
                             repository_entry("down", "git-marketplace", "url", "git://127.0.0.1:1/none.git", 9));
    ASSERT_EQ(down.serve({}, requests).out, "exit=0\n") << down.read("stderr");
    EXPECT_EQ(down.answer("demo").status, 200);
    EXPECT_EQ(down.answer("demo").body, envelope({{"id", "demo"}, {"versions", nlohmann::ordered_json::array()}}));
    EXPECT_NE(down.read("stderr").find("versions lookup: failed to build registry index: Source error: Git error: "),
              std::string::npos)
        << down.read("stderr");
}

TEST(ServerRegistryRoutes, AProjectWithoutAManifestHasNoSources) {
    const ServedProject served;
    // The manifest is removed by the script, while the server is running, so the routes have to
    // cope with its absence at the time of the request.
    const testing::ProgramResult run = served.serve({}, R"(
rm "$WORK/../project/skill-project.toml"
ask sources "$base/api/v1/registry/sources"
ask skills "$base/api/v1/registry/skills"
ask versions "$base/api/v1/registry/skills/x/versions"
)");
    ASSERT_EQ(run.out, "exit=0\n") << served.read("stderr");
    EXPECT_EQ(served.answer("sources").body, envelope(nlohmann::ordered_json::array()));
    // All three routes answer with empty lists and zero totals, so a missing manifest looks to the
    // client like a project without repositories.
    EXPECT_EQ(served.answer("skills").body,
              envelope({{"sources", nlohmann::ordered_json::array()}, {"totalSkills", 0}, {"totalSources", 0}}));
    EXPECT_EQ(served.answer("versions").body, envelope({{"id", "x"}, {"versions", nlohmann::ordered_json::array()}}));
}

}  // namespace
}  // namespace plumewise::e2e
