// The served listing is kept serialised between requests; it must always agree with the detail
// route, which reads the registry afresh, after changes through the API and after another
// process changes the project on disk, which the server sees without a restart.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "served_project.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

const std::vector<std::string> kIds = {"first", "hello", "other"};

// `listing NAME` keeps the listing and each known skill's detail answer as NAME.list, NAME.<id>.
constexpr std::string_view kRequests = R"(
listing() {
  ask "$1.list" "$base/api/v1/skills"
  for id in first hello other; do ask "$1.$id" "$base/api/v1/skills/$id"; done
}
listing start
post install /skills/install "{\"origin\":\"$SOURCES/hello\"}"
listing installed
del removed /skills/hello
listing removed
(cd "$WORK/../project" && "$PLUMEWISE" skill add "$SOURCES/other" >"$WORK/cli.out" 2>&1) && echo added >"$WORK/cli"
printf -- '---\nname: first\ndescription: edited on disk\n---\n' >"$WORK/../project/skills/first/SKILL.md"
listing on_disk
ask on_disk.content "$base/api/v1/skills/other/content"
post on_disk.resolve /resolve '{"prompt":"other","limit":5,"scope":"local","resolve_paths":false}'
post update /skills/update '{}'
listing updated
)";

class ServedListingFreshness : public ::testing::Test {
protected:
    ServedListingFreshness() {
        fs::create_directories(served_.project() / "skills" / "first");
        write_text(served_.project() / "skills" / "first" / "SKILL.md", skill_md("first"));
        for (const char* name : {"hello", "other"}) {
            fs::create_directories(sources() / name);
            write_text(sources() / name / "SKILL.md", skill_md(name));
        }
    }

    fs::path sources() const { return served_.home().home() / "sources"; }

    // The listed records by id, each checked against the detail route's answer at that moment.
    std::set<std::string> listed_and_checked(const std::string& moment) const {
        const Answer listing = served_.answer(moment + ".list");
        EXPECT_EQ(listing.status, 200) << moment;
        const nlohmann::ordered_json skills = nlohmann::ordered_json::parse(listing.body)["data"]["skills"];
        std::set<std::string> listed;
        for (const nlohmann::ordered_json& record : skills) listed.insert(record["id"].get<std::string>());
        for (const std::string& id : kIds) {
            const Answer detail = served_.answer(moment + "." + id);
            EXPECT_EQ(detail.status == 200, listed.contains(id)) << moment << ": " << id;
            if (detail.status != 200) continue;
            const nlohmann::ordered_json answered = nlohmann::ordered_json::parse(detail.body)["data"];
            for (const nlohmann::ordered_json& record : skills) {
                if (record["id"] == id) EXPECT_EQ(record, answered) << moment << ": " << id;
            }
        }
        return listed;
    }

    const ServedProject served_;
};

TEST_F(ServedListingFreshness, TheListingAgreesWithTheRegistryAfterEveryChange) {
    const testing::ProgramResult run =
        served_.serve({"--enable-write"}, with_verbs(kRequests), {}, {{"SOURCES", sources().string()}});
    ASSERT_NE(run.out.find("exit=0"), std::string::npos) << run.out << run.err;
    ASSERT_EQ(served_.read("cli"), "added\n") << served_.read("cli.out");
    EXPECT_EQ(served_.answer("install").status, 201);
    EXPECT_EQ(served_.answer("removed").status, 200);

    EXPECT_EQ(listed_and_checked("start"), (std::set<std::string>{"first"}));
    EXPECT_EQ(listed_and_checked("installed"), (std::set<std::string>{"first", "hello"}));
    // Looking at the project again after its own install keeps what the install recorded.
    EXPECT_EQ(nlohmann::json::parse(served_.answer("installed.hello").body)["data"]["metadata"]["origin"]["path"],
              (sources() / "hello").string());
    EXPECT_EQ(listed_and_checked("removed"), (std::set<std::string>{"first"}));
    // The skill another process added shows without a restart, in the listing, its document and
    // resolution; so does the edit beside it, which a restart would show too.
    EXPECT_EQ(listed_and_checked("on_disk"), (std::set<std::string>{"first", "other"}));
    EXPECT_EQ(nlohmann::json::parse(served_.answer("on_disk.first").body)["data"]["description"], "edited on disk");
    const Answer content = served_.answer("on_disk.content");
    EXPECT_EQ(content.status, 200) << content.body;
    EXPECT_EQ(nlohmann::json::parse(content.body)["data"]["content"], skill_md("other"));
    const nlohmann::json resolution = nlohmann::json::parse(served_.answer("on_disk.resolve").body);
    std::set<std::string> resolved;
    for (const nlohmann::json& result : resolution["data"]["results"]) resolved.insert(result["skill_id"]);
    EXPECT_TRUE(resolved.contains("other")) << served_.answer("on_disk.resolve").body;
    EXPECT_EQ(served_.answer("update").status, 200) << served_.answer("update").body;
    listed_and_checked("updated");
}

}  // namespace
}  // namespace plumewise::e2e
