#include "plumewise/server/handlers/skill_routes.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/framework/api/request_target.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::server::handlers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

core::model::SkillDefinition skill(const std::string& id, core::model::Origin origin, fs::path skill_file = "") {
    const core::time::UtcTime created = core::time::UtcTime(sys_days(year(2024) / 5 / 1)) + 12h;
    return core::model::SkillDefinition{.id = core::model::validate_skill_id(id),
                           .name = id,
                           .description = "About " + id,
                           .version = "1.0.0",
                           .created_at = created,
                           .updated_at = created + 250ms,
                           .skill_file = skill_file.empty() ? fs::path("/p/skills") / id / "SKILL.md" : skill_file,
                           .origin = std::move(origin)};
}

TEST(SkillToJson, WritesTwelveMembersInByteOrder) {
    core::model::SkillDefinition pinned = skill("pdf", core::model::GitOrigin{"https://g/r.git", core::model::GitRef::tag("v1")});
    pinned.author = "Ann";
    pinned.script_files = std::vector<fs::path>{"scripts/run.sh"};
    EXPECT_EQ(skill_to_json(pinned).dump(),
              R"({"asset_files":null,"author":"Ann","created_at":"2024-05-01T12:00:00+00:00","description":"About pdf",)"
              R"("id":"pdf","name":"pdf","origin":{"ref":{"tag":"v1"},"type":"git","url":"https://g/r.git"},)"
              R"("reference_files":null,"script_files":["scripts/run.sh"],"skill_file":"/p/skills/pdf/SKILL.md",)"
              R"("updated_at":"2024-05-01T12:00:00.250+00:00","version":"1.0.0"})");

    const std::pair<core::model::Origin, std::string> origins[] = {
        {core::model::LocalOrigin{"/src/pdf", true}, R"({"editable":true,"path":"/src/pdf","type":"local"})"},
        {core::model::LocalOrigin{"/src/pdf"}, R"({"path":"/src/pdf","type":"local"})"},
        {core::model::GitOrigin{"u"}, R"({"type":"git","url":"u"})"},
        {core::model::RepositoryOrigin{"main", "acme/pdf"}, R"({"repo":"main","skill":"acme/pdf","type":"repository"})"},
        {core::model::LocalOrigin{"/src/\xff"}, "null"},
    };
    for (const auto& [origin, json] : origins) EXPECT_EQ(skill_to_json(skill("pdf", origin))["origin"].dump(), json);
}

TEST(SkillResponseJson, KeepsItsSixKeysInDeclarationOrder) {
    const std::string json = skill_response(skill("pdf", core::model::LocalOrigin{"/src/pdf"})).to_json().dump();
    EXPECT_TRUE(json.starts_with(R"({"id":"pdf","name":"pdf","description":"About pdf","metadata":{"asset_files":null,)"))
        << json;
    EXPECT_TRUE(json.ends_with(R"(},"createdAt":"2024-05-01T12:00:00+00:00","updatedAt":"2024-05-01T12:00:00.250+00:00"})"))
        << json;
}

// A served skills folder whose registry the test fills itself, as installs would.
class SkillContent : public ::testing::Test {
protected:
    SkillContent() {
        core::service::ServiceConfig config;
        config.storage_path = dir_.path() / "skills";
        config.watch_paths = {config.storage_path};
        config.hot_reload_enabled = false;
        config.cache_dir = dir_.path() / "cache";
        service_ = std::make_shared<core::service::PlumewiseService>(core::service::PlumewiseService::create(config));
        state_ = std::make_shared<startup::ServerState>(startup::build_server_state(service_, false));
        route_ = skill_content_route(state_);
    }

    fs::path root() const { return fs::canonical(dir_.path()); }
    void add(core::model::SkillDefinition definition) { service_->skill_manager()->upsert_skill(std::move(definition)); }

    framework::api::Response content(const std::string& id) const {
        framework::api::Request request{.method = "GET"};
        framework::api::split_request_target("/skills/" + id + "/content", request);
        request.params["id"] = id;
        return route_(request);
    }

    testing::ScratchDir dir_;
    std::shared_ptr<core::service::PlumewiseService> service_;
    std::shared_ptr<startup::ServerState> state_;
    framework::api::Handler route_;
};

// The route reads a skill's file by the resolver's rule: inside the skills folder, or inside what a
// link placed directly in it points to (how `skill add --editable` installs); an editable skill's
// own SKILL.md is read wherever its origin lies.
TEST_F(SkillContent, ServesFilesInsideTheFolderOrBehindARootLevelLinkAndRefusesEveryEscape) {
    dir_.write("work/pdf/SKILL.md", "# pdf\n");
    dir_.write("work/notes.md", "private\n");
    dir_.write("work/deep/SKILL.md", "private\n");
    dir_.write("skills/inside/SKILL.md", "# inside\n");
    dir_.write("skills/group/readme.md", "");
    fs::create_symlink(root() / "work/pdf", root() / "skills/linked");
    fs::create_symlink(root() / "work/deep", root() / "skills/group/deep");
    const fs::path skills = root() / "skills";
    add(skill("pdf", core::model::LocalOrigin{root() / "work/pdf", true}, root() / "work/pdf/SKILL.md"));
    add(skill("linked", core::model::LocalOrigin{skills / "linked"}, skills / "linked/SKILL.md"));
    add(skill("inside", core::model::LocalOrigin{skills / "inside"}, "inside/SKILL.md"));
    add(skill("stray", core::model::LocalOrigin{root() / "work/pdf", true}, root() / "work/notes.md"));
    add(skill("fixed", core::model::LocalOrigin{root() / "work/pdf", false}, root() / "work/pdf/SKILL.md"));
    add(skill("climb", core::model::LocalOrigin{skills / "climb"}, "inside/../../work/notes.md"));
    add(skill("nested", core::model::LocalOrigin{skills / "group/deep"}, skills / "group/deep/SKILL.md"));
    add(skill("through", core::model::LocalOrigin{skills / "linked"}, skills / "linked/../notes.md"));

    const std::pair<std::string, std::string> served[] = {
        {"pdf", R"({"path":"SKILL.md","format":"raw","content":"# pdf\n"})"},
        {"linked", R"({"path":"SKILL.md","format":"raw","content":"# pdf\n"})"},
        {"inside", R"({"path":"inside/SKILL.md","format":"raw","content":"# inside\n"})"},
    };
    for (const auto& [id, data] : served) {
        const framework::api::Response answer = content(id);
        EXPECT_EQ(answer.status, 200) << id;
        EXPECT_EQ(answer.body, R"({"success":true,"data":)" + data + R"(,"error":null,"meta":null})") << id;
    }

    // A stray file of an editable skill, a file outside without a link, a ".." step out of the
    // folder or out of a root-level link, and a link below the top level.
    for (const std::string id : {"stray", "fixed", "climb", "nested", "through"}) {
        const framework::api::Response refused = content(id);
        EXPECT_EQ(refused.status, 400) << id;
        EXPECT_NE(refused.body.find("Path escapes root directory: Path '"), std::string::npos) << refused.body;
        EXPECT_EQ(refused.body.find("private"), std::string::npos) << id;
    }
}

TEST_F(SkillContent, AMalformedIdIsRefusedWithoutItsReason) {
    for (const std::string id : {"a b", "a/b/c", ""}) {
        EXPECT_EQ(content(id).body,
                  R"({"error":{"code":"BAD_REQUEST","details":null,"message":"Invalid skill ID format"},"success":false})")
            << id;
    }
}

}  // namespace
}  // namespace plumewise::server::handlers
