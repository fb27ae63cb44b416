#include "plumewise/core/service/hot_reload.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::service {
namespace {

namespace fs = std::filesystem;

std::string skill_md(const std::string& description) {
    return "---\nname: n\ndescription: " + description + "\n---\n";
}

// A project whose service loaded its skills folder at start, as `server serve` does; another
// writer then changes the project on disk.
class HotReload : public ::testing::Test {
protected:
    HotReload() {
        write("skills.lock", "lock v1\n");
        write("skill-project.toml", "[tool.plumewise]\n");
        write("skills/first/SKILL.md", skill_md("first"));
        ServiceConfig config;
        config.storage_path = scratch_.path() / "skills";
        config.cache_dir = scratch_.path() / "cache";
        service_.emplace(PlumewiseService::create(config));
        std::ostringstream warnings;
        service_->initialize(warnings);
    }

    void write(const fs::path& relative, const std::string& text) const { scratch_.write(relative, text); }
    // As the program writes its project files: whole, through a temporary file and a rename.
    void replace(const fs::path& relative, const std::string& text) const {
        fs::rename(scratch_.write(relative.string() + ".tmp", text), at(relative));
    }
    fs::path at(const fs::path& relative) const { return scratch_.path() / relative; }

    bool reload() {
        return service_->hot_reload()->reload_if_changed({at("skills.lock"), at("skill-project.toml")},
                                                        *service_->skill_manager());
    }
    std::optional<model::SkillDefinition> skill(const std::string& id) const {
        return service_->skill_manager()->get_skill(model::validate_skill_id(id));
    }
    std::uint64_t revision() const { return service_->skill_manager()->snapshot()->revision; }

    testing::ScratchDir scratch_;
    std::optional<PlumewiseService> service_;
};

TEST_F(HotReload, RescansWhenTheLockTheManifestOrTheSkillsListingChanged) {
    const std::uint64_t loaded = revision();
    // Nothing changed since the scan at start: the first look rescans and finds the same.
    EXPECT_FALSE(reload());
    EXPECT_EQ(revision(), loaded);

    struct Case {
        std::string change;
        std::function<void()> apply;
        bool rescans;
    };
    const std::vector<Case> cases = {
        {"the lock rewritten to the same size", [&] { replace("skills.lock", "lock v2\n"); }, true},
        {"the manifest rewritten", [&] { replace("skill-project.toml", "[tool.plumewise]\n# edited\n"); }, true},
        {"a skill folder added", [&] { write("skills/second/SKILL.md", skill_md("second")); }, true},
        {"a skill folder removed", [&] { fs::remove_all(at("skills/second")); }, true},
        // Changes the folder's stamp: a rescan, which enters nothing of it.
        {"a hidden staging folder added", [&] { write("skills/.staging/SKILL.md", skill_md("staged")); }, true},
        {"nothing", [] {}, false},
        {"the lock removed", [&] { fs::remove(at("skills.lock")); }, true},
    };
    int step = 0;
    for (const Case& c : cases) {
        // An edit inside a skill folder alone does not show; it rides along with a rescan.
        const std::string marker = "edit " + std::to_string(++step);
        write("skills/first/SKILL.md", skill_md(marker));
        c.apply();
        reload();
        EXPECT_EQ(skill("first")->description == marker, c.rescans) << c.change;
    }
    EXPECT_FALSE(skill("second"));
    EXPECT_FALSE(skill("staged"));
    EXPECT_GT(revision(), loaded);
}

// Two changes of the skills folder within one tick of the file system's clock leave its stamp as
// the first made it; while that stamp is recent, the listing is compared too.
TEST_F(HotReload, AFolderChangeThatKeepsTheFoldersRecentStampStillShows) {
    reload();
    const fs::file_time_type stamp = fs::last_write_time(at("skills"));
    write("skills/second/SKILL.md", skill_md("second"));
    fs::last_write_time(at("skills"), stamp);
    EXPECT_TRUE(reload());
    EXPECT_TRUE(skill("second"));
}

TEST_F(HotReload, KeepsWhatAnInstallRecordedUntilTheSkillsFileChanges) {
    model::SkillDefinition installed = *skill("first");
    installed.origin = model::GitOrigin{"https://example.com/first.git"};
    installed.commit_hash = "abc123";
    service_->skill_manager()->upsert_skill(installed);

    write("skills/second/SKILL.md", skill_md("second"));
    EXPECT_TRUE(reload());
    EXPECT_EQ(*skill("first"), installed);
    EXPECT_TRUE(skill("second"));

    // Rewritten by another writer, later than the record was made.
    write("skills/first/SKILL.md", skill_md("rewritten"));
    fs::last_write_time(at("skills/first/SKILL.md"), fs::file_time_type::clock::now() + std::chrono::hours(1));
    replace("skills.lock", "lock v2\n");
    EXPECT_TRUE(reload());
    EXPECT_EQ(skill("first")->description, "rewritten");
    EXPECT_TRUE(skill("first")->origin.get_if<model::LocalOrigin>());
    EXPECT_FALSE(skill("first")->commit_hash);
}

}  // namespace
}  // namespace plumewise::core::service
