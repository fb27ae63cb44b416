/*
 * Tests the search over the repositories attached to a service: how hits are merged, sorted and
 * cut, and when a failing repository is merely recorded or fails the whole search. Catalogues are
 * local folders, a local HTTP server or a local git daemon, and failures come from a refused port
 * or a source no client can be built for. Each test makes its definitions, wraps them in a service
 * through the fixture, runs the search and compares the hits as short labels.
 */
#include "plumewise/core/search/remote_search.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/http_server.hpp"
#include "search_service.hpp"

namespace plumewise::core::search {
namespace {

using namespace std::chrono_literals;
using repository::RepositoryDefinition;
using repository::RepositoryManager;
using repository::RepositoryKind;

// The id goes into the name field, which is where the skill ids of these catalogues come from.
std::string catalogue_skill(const std::string& id, const std::string& version, const std::string& description) {
    return "---\nname: " + id + "\ndescription: " + description + "\nversion: " + version + "\n---\n";
}

RepositoryDefinition local(const std::string& name, std::int32_t priority, const std::filesystem::path& path) {
    return {.name = name, .type = RepositoryKind::Local, .priority = priority,
            .connection = manifest::LocalConnection{path.string()}};
}

// Nothing listens on port 1 of this machine, so every request is refused at once.
RepositoryDefinition unreachable(const std::string& name, std::int32_t priority) {
    return {.name = name, .type = RepositoryKind::ZipUrl, .priority = priority,
            .connection = manifest::ZipUrlConnection{"http://127.0.0.1:1/skills"}};
}

// A zip-url source with credentials, which no client can be built for.
RepositoryDefinition unbuildable(const std::string& name, std::int32_t priority) {
    RepositoryDefinition definition = unreachable(name, priority);
    // The error expected for this source speaks of its `auth`, which sets it apart from the
    // refused connection of the definition it is copied from.
    definition.auth = repository::RepositoryAuth{.type = repository::RepositoryAuthType::Pat, .env_var = "T"};
    return definition;
}

// Every failure read through here is also checked not to be of kind Service, so the tests need to
// compare only the text.
std::string failure_text(const std::function<void()>& search) {
    try {
        search();
    } catch (const SearchError& error) {
        EXPECT_NE(error.kind(), SearchError::Kind::Service);
        return error.what();
    }
    ADD_FAILURE() << "the search did not fail";
    return "";
}

std::vector<std::string> labels(const std::vector<SearchResultItem>& items) {
    std::vector<std::string> shown;
    for (const SearchResultItem& item : items) shown.push_back(*item.repository + ":" + item.id + "@" + *item.version);
    return shown;
}

class RemoteSearchTest : public ::testing::Test {
protected:
    // The catalogues lie beside the skills folder, not in it, so the service does not register
    // them as its own. All four descriptions contain "review" in some letter case, but only
    // "apply" mentions patches.
    RemoteSearchTest() {
        folder_.scratch().write("first/pdf/SKILL.md", catalogue_skill("pdf", "1.0.0", "Reads review notes"));
        // Same name in another folder: the id becomes "pdf", not "pdf-next", which gives two
        // entries that differ in version and description.
        folder_.scratch().write("first/pdf-next/SKILL.md", catalogue_skill("pdf", "1.1.0", "Newer review notes"));
        folder_.scratch().write("first/csv/SKILL.md", catalogue_skill("csv", "2.0.0", "Review tables"));
        folder_.scratch().write("second/apply/SKILL.md", catalogue_skill("apply", "0.1.0", "Review patches"));
    }

    // An empty list still attaches a manager, which is a different state from a plain
    // folder_.service() with none. The delay of 1 ms keeps retries of git listings from slowing
    // the tests.
    std::shared_ptr<service::PlumewiseService> service_with(std::vector<RepositoryDefinition> definitions) const {
        auto service = folder_.service();
        service->attach_repository_manager(std::make_shared<RepositoryManager>(
            std::move(definitions), repository::RepositoryClientOptions{.listing = {.git = {.first_retry_delay = 1ms}}}));
        return service;
    }
    std::filesystem::path catalogue(const std::string& name) const { return folder_.scratch().path() / name; }

    test::SkillsFolder folder_;
};

TEST_F(RemoteSearchTest, ItemsSortByRepositoryThenNameKeepingTheClientsOrderOfEqualKeys) {
    // "zz" is visited first (smaller priority number) but sorts last.
    const auto service = service_with({local("zz", 0, catalogue("second")), local("aa", 5, catalogue("first"))});

    const RemoteSearchOutcome outcome = search_remote_catalogs(*service, "review", std::nullopt, 10);

    // Both pdf entries have the same repository and name, so the sort does not settle their order.
    // The test asks the client itself for its order instead of assuming one.
    std::vector<std::string> pdf_order;
    for (const service::SkillMetadata& skill : service->repository_manager()->get_client("aa")->search_skills("review")) {
        if (skill.id == "pdf") pdf_order.push_back("aa:pdf@" + skill.version);
    }
    // Guards the two indexed reads below, and shows that versions of one skill are not merged.
    ASSERT_EQ(pdf_order.size(), 2u);
    EXPECT_EQ(labels(outcome.results),
              (std::vector<std::string>{"aa:csv@2.0.0", pdf_order[0], pdf_order[1], "zz:apply@0.1.0"}));
    EXPECT_TRUE(outcome.failures.empty());
    // Source and repository both carry the repository's name, and the install command pins the
    // version and the repository. Similarity and path stay at their defaults.
    EXPECT_EQ(outcome.results[3], (SearchResultItem{.id = "apply",
                                                    .name = "apply",
                                                    .description = "Review patches",
                                                    .source = "zz",
                                                    .repository = "zz",
                                                    .version = "0.1.0",
                                                    .install_command = "plumewise skill add apply@0.1.0 --repository zz"}));

    // The limit applies after merging and sorting: "zz" is visited first, so a cut during the
    // visit would have left zz:apply instead of aa:csv.
    EXPECT_EQ(labels(search_remote_catalogs(*service, "review", std::nullopt, 1).results),
              std::vector<std::string>{"aa:csv@2.0.0"});
    EXPECT_EQ(labels(search_remote_catalogs(*service, "review", std::string("zz"), 10).results),
              std::vector<std::string>{"zz:apply@0.1.0"});
}

TEST_F(RemoteSearchTest, AFailingRepositoryIsRecordedWhileTheOthersAnswer) {
    testing::TestHttpServer registry;
    registry.start();
    const auto service = service_with({unreachable("down", 0), local("aa", 1, catalogue("second")),
                                       {.name = "registry", .type = RepositoryKind::HttpRegistry, .priority = 2,
                                        .connection = manifest::HttpRegistryConnection{registry.url("/index")}},
                                       unbuildable("locked", 3)});

    const RemoteSearchOutcome outcome = search_remote_catalogs(*service, "patches", std::nullopt, 10);

    // The hit survives although one repository before it and one after it fail.
    EXPECT_EQ(labels(outcome.results), std::vector<std::string>{"aa:apply@0.1.0"});
    // Two of four: the registry gives no hits but is not a failure. The entries follow the
    // visiting order, "down" with priority 0 before "locked" with 3.
    ASSERT_EQ(outcome.failures.size(), 2u);
    EXPECT_EQ(outcome.failures[0].repository, "down");
    EXPECT_NE(outcome.failures[0].message.find("127.0.0.1:1"), std::string::npos) << outcome.failures[0].message;
    EXPECT_EQ(outcome.failures[1].repository, "locked");
    // Each entry becomes "name: message", and entries are separated by "; ".
    EXPECT_EQ(joined_failures(outcome.failures),
              "down: " + outcome.failures[0].message + "; locked: " + outcome.failures[1].message);

    // A registry answers with an empty list, and that counts as an answer.
    const auto registry_only = service_with({unreachable("down", 0),
                                             {.name = "registry", .type = RepositoryKind::HttpRegistry, .priority = 1,
                                              .connection = manifest::HttpRegistryConnection{registry.url("/index")}}});
    const RemoteSearchOutcome empty = search_remote_catalogs(*registry_only, "patches", std::nullopt, 10);
    EXPECT_TRUE(empty.results.empty());
    // The failure is still handed over beside the empty list, so a caller can tell that not every
    // repository answered.
    EXPECT_EQ(empty.failures.size(), 1u);
}

TEST_F(RemoteSearchTest, FailuresThatLeaveNoAnswerFailTheSearch) {
    // Listed against their priorities on purpose: the message has to begin with "down" (0), not
    // with "locked" (1), which stands first in the list.
    const auto both = service_with({unbuildable("locked", 1), unreachable("down", 0)});
    const std::string all = failure_text([&] { search_remote_catalogs(*both, "x", std::nullopt, 10); });
    EXPECT_EQ(all.rfind("Repository error: All requested repositories failed: down: ", 0), 0u) << all;
    EXPECT_NE(all.find("; locked: Validation error: Source 'locked' has `auth` configured"), std::string::npos) << all;

    // With one repository named, the error tells which step failed: here building the client, in
    // the next check the search itself.
    EXPECT_EQ(failure_text([&] { search_remote_catalogs(*both, "x", std::string("locked"), 10); })
                  .rfind("Repository error: Failed to load client for 'locked': Validation error: Source 'locked'", 0),
              0u);
    EXPECT_EQ(failure_text([&] { search_remote_catalogs(*both, "x", std::string("down"), 10); })
                  .rfind("Repository error: Search on 'down' failed: ", 0),
              0u);
    // Names are matched with their letter case, so "Down" does not reach "down", and the error is
    // one of configuration, not of a repository.
    EXPECT_EQ(failure_text([&] { search_remote_catalogs(*both, "x", std::string("Down"), 10); }),
              "Configuration error: Repository 'Down' not found");

    const std::string none = "Configuration error: No repositories configured. Add one with 'plumewise repo add'.";
    // A manager without repositories and, below, no manager at all give the same advice. The
    // temporary service lives until the search expression ends.
    EXPECT_EQ(failure_text([&] { search_remote_catalogs(*service_with({}), "x", std::nullopt, 10); }), none);
    EXPECT_EQ(failure_text([&] { search_remote_catalogs(*folder_.service(), "x", std::nullopt, 10); }), none);
}

TEST_F(RemoteSearchTest, AGitMarketplaceAnswersFromItsCatalogue) {
    testing::GitRepos repos;
    // The catalogue JSON only lists the skill; the version expected below stands in its SKILL.md
    // alone.
    repos.create("market").commit({{"marketplace.json", R"({"name": "m", "plugins": [{"name": "p", "skills": ["pdf"]}]})"},
                                   {"pdf/SKILL.md", catalogue_skill("pdf", "2.0.0", "Reads PDF files")}});
    // Declared after the repositories it serves, so it is destroyed before them, and it stays up
    // while the search runs.
    const testing::GitDaemon daemon(repos);
    const auto service = service_with({{.name = "market", .type = RepositoryKind::GitMarketplace,
                                        .connection = manifest::GitMarketplaceConnection{.url = daemon.url("market")}}});

    const RemoteSearchOutcome outcome = search_remote_catalogs(*service, "PDF", std::nullopt, 10);

    // The label uses the name from the definition, "market", not the marketplace's own "m" or the
    // plugin's "p".
    EXPECT_EQ(labels(outcome.results), std::vector<std::string>{"market:pdf@2.0.0"});
    // The check above does not stop the test, so at() turns an empty list into an exception
    // instead of an invalid read.
    EXPECT_EQ(outcome.results.at(0).install_command, "plumewise skill add pdf@2.0.0 --repository market");
}

}  // namespace
}  // namespace plumewise::core::search
