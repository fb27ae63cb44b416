#include "service/signed_skill_facts.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/foundation/files/stat_signature.hpp"
#include "plumewise/testing/file_times.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::service {
namespace {

namespace fs = std::filesystem;
using Texts = std::optional<std::vector<std::string>>;

TEST(SignedSkillFactsText, ReadsBackWhatItWroteAndNothingDamaged) {
    const SkillFileFacts cases[] = {
        {"Plain", "", "1.0.0", std::nullopt, std::nullopt},
        {"Two\nlines", "12 3\n-\n", "2.0.0", "Ann", Texts{{}}},
        {"Deps", "uses others", "0.1.0", "", Texts{{"ocr", "-", ""}}},
    };
    for (const SkillFileFacts& facts : cases) {
        EXPECT_EQ(parse_skill_facts_text(skill_facts_text(facts)), facts) << facts.name;
    }

    const std::string whole = skill_facts_text(cases[2]);
    const std::string damaged[] = {
        "",
        "sha256-tree-v2:" + std::string(64, 'a'),  // a folder's digest
        whole.substr(0, whole.size() - 1),
        whole + "x",
        "skill facts 1\n18446744073709551615 x\n",
        "skill facts 1\n4 Deps\n11 uses others\n5 0.1.0\n0 \n2 99\n",  // more dependencies than text
    };
    for (const std::string& text : damaged) EXPECT_EQ(parse_skill_facts_text(text), std::nullopt) << text;
}

// The registration trusts a recorded reading of a SKILL.md only while the file, and the skill's
// own manifest, are as they were when it was read.
class SignedSkillFactsTest : public ::testing::Test {
protected:
    fs::path skills() const { return scratch_.path() / "skills"; }
    fs::path skill_file() const { return skills() / "tool/SKILL.md"; }
    fs::path record_file() const { return installed_signatures_file(std::nullopt, skills()); }

    model::SkillDefinition registered() const {
        ServiceConfig config;
        config.storage_path = skills();
        config.cache_dir = scratch_.path() / "cache";
        PlumewiseService service = PlumewiseService::create(config);
        std::ostringstream warnings;
        service.initialize(warnings);
        EXPECT_EQ(warnings.str(), "");
        service.installed_signatures().save_if_changed();
        return *service.skill_manager()->get_skill(model::validate_skill_id("tool"));
    }

    // Puts other facts in the record's entry of the skill file, keeping its signatures, so that a
    // registration that trusts the entry shows them.
    void replace_recorded_facts(const SkillFileFacts& facts) const {
        model::SignatureRecord record(record_file());
        std::optional<model::SignedDigest> entry = record.find(skill_file().native());
        ASSERT_TRUE(entry);
        entry->digest = skill_facts_text(facts);
        record.put(skill_file().native(), *entry);
        record.save_if_changed();
    }

    testing::ScratchDir scratch_;
};

TEST_F(SignedSkillFactsTest, ARecordedReadingStandsOnlyForUnchangedFiles) {
    // Files whose modification times were put back count as settled, though their change times
    // are the moment's.
    const foundation::files::SignatureClockAhead settled(10'000'000'000);
    const SkillFileFacts recorded{"From the record", "recorded", "9.9.9", "Rec", Texts{{"rec"}}};
    struct Case {
        const char* change;
        std::function<void()> make;
        bool trusted;
        const char* name = "Tool";  // read from the files when not trusted
        const char* version = "1.0.0";
    };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"edited with its modification time put back",
         [this] {
             testing::rewrite_keeping_modification_time(skill_file(),
                                                        "---\nname: Edit\ndescription: Edited\n---\n");
         },
         false, "Edit"},
        {"a skill-level manifest added",
         [this] {
             scratch_.write("skills/tool/skill-project.toml", "[metadata]\nversion = \"3.0.0\"\n");
         },
         false, "Tool", "3.0.0"},
        {"the record's entry damaged",
         [this] {
             model::SignatureRecord record(record_file());
             std::optional<model::SignedDigest> entry = record.find(skill_file().native());
             ASSERT_TRUE(entry);
             entry->digest = "sha256-tree-v2:" + std::string(64, 'a');
             record.put(skill_file().native(), *entry);
             record.save_if_changed();
         },
         false},
        {"the record removed", [this] { fs::remove(record_file()); }, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(skills());
        scratch_.write("skills/tool/SKILL.md", "---\nname: Tool\ndescription: Does it\n---\n");
        testing::set_modification_times(skills(), testing::long_ago());
        const model::SkillDefinition read = registered();
        replace_recorded_facts(recorded);

        c.make();

        const model::SkillDefinition again = registered();
        if (c.trusted) {
            EXPECT_EQ(again.name, recorded.name) << c.change;
            EXPECT_EQ(again.description, recorded.description);
            EXPECT_EQ(again.version, recorded.version);
            EXPECT_EQ(again.author, recorded.author);
            EXPECT_EQ(again.dependencies, recorded.dependencies);
            continue;
        }
        EXPECT_EQ(again.name, c.name) << c.change;
        EXPECT_EQ(again.version, c.version) << c.change;
        EXPECT_EQ(again.author, std::nullopt) << c.change;
        EXPECT_EQ(again.dependencies, std::nullopt) << c.change;
        EXPECT_EQ(again.updated_at, read.updated_at) << c.change;
    }
}

// A file written so close to its reading that a later write could leave its signature as it was
// is read again, whatever the record says of it.
TEST_F(SignedSkillFactsTest, AFileTooRecentToTellIsReadAgain) {
    scratch_.write("skills/tool/SKILL.md", "---\nname: Tool\n---\n");
    fs::last_write_time(skill_file(), fs::file_time_type::clock::now() + std::chrono::hours(1));
    registered();
    replace_recorded_facts({"From the record", "", "1.0.0", std::nullopt, std::nullopt});

    EXPECT_EQ(registered().name, "Tool");
}

}  // namespace
}  // namespace plumewise::core::service
