#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dated_skill.hpp"
#include "plumewise/framework/api/request_target.hpp"
#include "plumewise/server/handlers/skill_routes.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::server::handlers {
namespace {

namespace fs = std::filesystem;
using test::skill;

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
