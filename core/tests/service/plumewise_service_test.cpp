/*
 * Runs the service over real folders in a scratch directory and checks what its start registers,
 * what it warns about and which components it creates. A typical test writes SKILL.md files,
 * creates and initialises a service through the fixture, then compares the registered ids and the
 * captured warning lines. Files must be in place before initialisation, because a second call does
 * not scan again. Later tests cover state that outlives a scan: folder listings handed to the
 * caller, and signature records saved on disk and read by the next service.
 */
#include "plumewise/core/service/plumewise_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "../model/service_error_text.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/index/vector_index.hpp"
#include "plumewise/core/model/tree_signatures.hpp"
#include "plumewise/foundation/files/stat_signature.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::service {
namespace {

namespace fs = std::filesystem;

// Can be written into many folders at once: the id comes from the folder's path, so the shared
// name "Good" causes no clash.
const std::string kGoodSkill = "---\nname: Good\ndescription: Does good things\n---\nBody\n";

// The newline that ends the last line adds no empty entry, and empty text gives an empty list, so
// a scan without warnings compares equal to {}.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Gives an empty path when the service has no index or one of another type, as the cast then
// yields null.
fs::path index_file(const PlumewiseService& service) {
    const auto index = std::dynamic_pointer_cast<index::VectorIndex>(service.vector_index());
    return index ? index->db_path() : fs::path();
}

// Sorted here so that expectations do not depend on the order in which the registry lists its
// skills.
std::vector<std::string> registered_ids(const PlumewiseService& service) {
    std::vector<std::string> ids;
    for (const model::SkillDefinition& skill : service.skill_manager()->list_skills()) ids.push_back(skill.id.str());
    std::sort(ids.begin(), ids.end());
    return ids;
}

class PlumewiseServiceTest : public ::testing::Test {
protected:
    fs::path skills() const { return scratch_.path() / "skills"; }
    // The folder is relative to the skills folder and may be nested; its path decides the id,
    // whatever name the text gives.
    void add_skill(const fs::path& folder, const std::string& text = kGoodSkill) const {
        scratch_.write(fs::path("skills") / folder / "SKILL.md", text);
    }

    // Leaves the embedding settings unset, so a service made from this has no vector index; tests
    // that need one fill them in.
    ServiceConfig config() const {
        ServiceConfig config;
        config.storage_path = skills();
        config.watch_paths = {skills()};
        config.cache_dir = scratch_.path() / "cache";
        return config;
    }

    /// A service initialised over the skills folder; the warning lines it printed go to warnings_.
    PlumewiseService initialized() {
        PlumewiseService service = PlumewiseService::create(config());
        std::ostringstream out;
        service.initialize(out);
        // Replaces the lines of an earlier call, so warnings_ describes the latest service started
        // through this helper.
        warnings_ = lines_of(out.str());
        return service;
    }

    // Builds the full line expected for a skipped skill. Tests pass a shortened error and compare
    // with starts_with where the rest of the message comes from a parser.
    std::string warning_for(const fs::path& skill_file, const std::string& error) const {
        return "[WARNING] Skipping invalid skill at " + (skills() / skill_file).string() + ": " + error;
    }

    testing::ScratchDir scratch_;
    std::vector<std::string> warnings_;
};

TEST_F(PlumewiseServiceTest, ScanRegistersGoodSkillsAndWarnsForEachBrokenOne) {
    add_skill("good");
    add_skill("bad skill");
    add_skill("nofm", "# Just a heading\n");
    add_skill("deep/a/b", "---\nname: [unclosed\n---\n");
    // This and the next three hold text that would bring a warning if read, so the count of three
    // warnings also proves that they were passed over.
    add_skill(".hidden/x", "no frontmatter");
    add_skill("node_modules/y", "no frontmatter");
    add_skill("good/target/z", "no frontmatter");
    add_skill("good/__pycache__/w", "no frontmatter");

    const PlumewiseService service = initialized();

    EXPECT_TRUE(service.initialized());
    EXPECT_EQ(registered_ids(service), std::vector<std::string>{"good"});
    // Fatal on a mismatch, because the checks below index into the list. The three come in path
    // order: "bad skill", "deep/a/b", "nofm".
    ASSERT_EQ(warnings_.size(), 3u) << ::testing::PrintToString(warnings_);
    EXPECT_EQ(warnings_[0],
              warning_for("bad skill/SKILL.md",
                          "Validation error: Skill ID must be 'name' or 'scope/name' using only alphanumeric, dash, "
                          "or underscore characters"));
    EXPECT_TRUE(warnings_[1].starts_with(warning_for("deep/a/b/SKILL.md", "Failed to parse YAML frontmatter: ")));
    EXPECT_EQ(warnings_[2], warning_for("nofm/SKILL.md", "No YAML frontmatter found in SKILL.md"));
}

TEST_F(PlumewiseServiceTest, SameIdTwiceKeepsTheFirstInPathOrderAndWarnsForTheOther) {
    // Written in reverse so that creation order cannot decide.
    add_skill("b/x/pdf", "---\nname: second\n---\n");
    add_skill("a/x/pdf", "---\nname: first\n---\n");

    const PlumewiseService service = initialized();

    const std::optional<model::SkillDefinition> pdf = service.skill_manager()->get_skill(model::validate_skill_id("pdf"));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->name, "first");
    EXPECT_EQ(pdf->skill_file, skills() / "a/x/pdf/SKILL.md");
    // The duplicate is reported against the later path, and the record already registered is left
    // as it was.
    EXPECT_EQ(warnings_, std::vector<std::string>{warning_for("b/x/pdf/SKILL.md", "Skill already indexed: pdf")});
}

// A skill one folder down in a folder that is no skill itself is registered under its scope; a
// SKILL.md below a skill's own folder is that skill's content.
TEST_F(PlumewiseServiceTest, ASkillInAScopeFolderIsRegisteredUnderItsScopedId) {
    add_skill("acme/pdf");
    add_skill("docs");
    // Lies inside the skill "docs", so it gives neither an id "docs/templates" nor a warning.
    add_skill("docs/templates");
    // The name "pdf" is valid by itself; the space in the scope is what makes the combined id
    // fail.
    add_skill("bad scope/pdf");

    const PlumewiseService service = initialized();

    EXPECT_EQ(registered_ids(service), (std::vector<std::string>{"acme/pdf", "docs"}));
    EXPECT_EQ(service.skill_manager()->get_skill(model::validate_skill_id("acme/pdf"))->skill_file,
              skills() / "acme/pdf/SKILL.md");
    EXPECT_EQ(warnings_, std::vector<std::string>{warning_for(
                             "bad scope/pdf/SKILL.md", "Validation error: Skill ID must be 'name' or 'scope/name' using "
                                                       "only alphanumeric, dash, or underscore characters")});
}

// A router's sub-skills are its documents: none registers, not even under the name of a skill
// installed beside it whose folder sorts after the router's, and nothing warns of them.
TEST_F(PlumewiseServiceTest, SkillFilesBelowASkillsFolderAreItsContent) {
    add_skill("call-api", "---\nname: call-api\ndescription: the installed one\n---\n");
    // "aaa-router" sorts before "call-api". If the walk went on below it, the nested call-api
    // would claim the id first and the installed one would be dropped as a duplicate.
    add_skill("aaa-router", "---\nname: aaa-router\ndescription: routes\n---\n");
    add_skill("aaa-router/references/x/call-api", "---\nname: call-api\ndescription: a document\n---\n");
    // Would add a "No YAML frontmatter" warning if it were read, so the empty warning list shows
    // that it was not.
    add_skill("aaa-router/references/y/broken", "no frontmatter");
    add_skill("aaa-router/target/z/deep", kGoodSkill);
    scratch_.write("skills/SKILL.md", kGoodSkill);  // the skills folder's own does not stop the walk

    const PlumewiseService service = initialized();

    // "skills" is the file at the top, named after its folder; the skills beside it still
    // register.
    EXPECT_EQ(registered_ids(service), (std::vector<std::string>{"aaa-router", "call-api", "skills"}));
    EXPECT_EQ(service.skill_manager()->get_skill(model::validate_skill_id("call-api"))->skill_file,
              skills() / "call-api/SKILL.md");
    EXPECT_EQ(warnings_, std::vector<std::string>{});
}

// Path order compares component by component: "a/x/pdf" comes before "a-b/x/pdf" although '-' is
// a lower byte than '/'.
TEST_F(PlumewiseServiceTest, PathOrderIsByComponentNotByBytes) {
    add_skill("a-b/x/pdf", "---\nname: bytes first\n---\n");
    add_skill("a/x/pdf", "---\nname: components first\n---\n");

    const PlumewiseService service = initialized();

    EXPECT_EQ(service.skill_manager()->get_skill(model::validate_skill_id("pdf"))->name, "components first");
    EXPECT_EQ(warnings_, std::vector<std::string>{warning_for("a-b/x/pdf/SKILL.md", "Skill already indexed: pdf")});
}

// The folders are read side by side; the registry and the warnings still come out in path order,
// as one folder after another would give them.
TEST_F(PlumewiseServiceTest, ManySkillsRegisterAndWarnInPathOrder) {
    std::vector<std::string> expected_ids;
    std::vector<std::string> expected_warnings;
    // Two-digit numbers make path order equal to numeric order, so the warnings can be collected
    // as the loop runs. Of the 40 folders, six are multiples of 7 and lack frontmatter, seven more
    // are multiples of 5 and hold a "twin", and 27 are plain skills. That gives 28 ids and 12
    // warnings.
    for (int i = 10; i < 50; ++i) {
        const std::string name = "s" + std::to_string(i);
        // Tested before the multiples of 5, so 35 counts as a broken skill and not as a twin.
        if (i % 7 == 0) {
            add_skill(name, "# no frontmatter\n");
            expected_warnings.push_back(warning_for(name + "/SKILL.md", "No YAML frontmatter found in SKILL.md"));
        } else if (i % 5 == 0) {
            add_skill(name + "/x/twin", "---\nname: " + name + "\n---\n");
            // s10 comes first in path order and takes the id "twin"; the six later twins are
            // reported as duplicates.
            if (i == 10) {
                expected_ids.push_back("twin");
            } else {
                expected_warnings.push_back(warning_for(name + "/x/twin/SKILL.md", "Skill already indexed: twin"));
            }
        } else {
            add_skill(name);
            expected_ids.push_back(name);
        }
    }
    // "twin" was added first, for s10, whereas registered_ids returns its list sorted.
    std::sort(expected_ids.begin(), expected_ids.end());

    const PlumewiseService service = initialized();

    EXPECT_EQ(registered_ids(service), expected_ids);
    EXPECT_EQ(warnings_, expected_warnings);
    // The frontmatter name differs per folder, which reveals whose file won the shared id.
    EXPECT_EQ(service.skill_manager()->get_skill(model::validate_skill_id("twin"))->name, "s10");
}

TEST_F(PlumewiseServiceTest, RecordComesFromTheFrontmatterAndTheFolder) {
    add_skill("pdf",
              "---\nname: PDF tools\ndescription: Reads PDF\nauthor: Ann\ndependencies: [ocr]\n"
              "metadata:\n  version: \"2.1.0\"\n---\n");
    add_skill("plain", "---\nname: Plain\n---\n");
    // Sets the file's time two days back, so that the update time can be told apart from the
    // moment of the scan.
    const fs::file_time_type modified = fs::last_write_time(skills() / "pdf/SKILL.md") - std::chrono::hours(48);
    fs::last_write_time(skills() / "pdf/SKILL.md", modified);

    const PlumewiseService service = initialized();

    const model::SkillDefinition pdf = *service.skill_manager()->get_skill(model::validate_skill_id("pdf"));
    EXPECT_EQ(pdf.name, "PDF tools");
    EXPECT_EQ(pdf.description, "Reads PDF");
    EXPECT_EQ(pdf.version, "2.1.0");
    EXPECT_EQ(pdf.author, "Ann");
    EXPECT_EQ(pdf.dependencies, std::vector<std::string>{"ocr"});
    EXPECT_EQ(pdf.origin, model::Origin(model::LocalOrigin{skills() / "pdf", false}));
    EXPECT_EQ(pdf.skill_file, skills() / "pdf/SKILL.md");
    // The file is 48 hours old; comparing with 47 leaves an hour of slack. A record stamped with
    // the time of reading would fail here.
    EXPECT_LT(pdf.updated_at, time::utc_now() - std::chrono::hours(47));

    const model::SkillDefinition plain = *service.skill_manager()->get_skill(model::validate_skill_id("plain"));
    // Without these frontmatter fields the version and description get default texts, while author
    // and dependencies stay unset.
    EXPECT_EQ(plain.version, "1.0.0");
    EXPECT_EQ(plain.description, "No description");
    EXPECT_EQ(plain.author, std::nullopt);
    EXPECT_EQ(plain.dependencies, std::nullopt);
}

// The record reads the version as the lock did when the skill was added, so the two agree.
TEST_F(PlumewiseServiceTest, RecordTakesVersionAndDependenciesFromTheSkillsOwnManifest) {
    using Ids = std::optional<std::vector<std::string>>;
    // One skill folder: id names the folder, frontmatter and manifest are its input, version and
    // dependencies are what the record must show.
    struct Case {
        const char* id;
        const char* frontmatter;
        const char* manifest;  ///< nullptr: no skill-level manifest
        const char* version;
        Ids dependencies;
    };
    // Shows which source wins. "declared" takes 0.2.0 from the manifest over 1.0.0, and its
    // dependency names come out sorted without their version values. In "listed" the frontmatter's
    // own list beats the manifest's table. "empty-table" has no manifest version, so 3.0.0 stands,
    // and an empty table counts as no dependencies. In "both-in-frontmatter" the version under
    // metadata, 2.5.0, beats the top-level 2.0.0.
    const Case cases[] = {
        {"declared", "version: \"1.0.0\"",
         "[metadata]\nversion = \"0.2.0\"\n[dependencies]\nzeta = \"*\"\nalpha = \"1\"\n", "0.2.0",
         Ids{{"alpha", "zeta"}}},
        {"listed", "dependencies: [ocr]", "[dependencies]\nalpha = \"1\"\n", "1.0.0", Ids{{"ocr"}}},
        {"empty-table", "version: \"3.0.0\"", "[metadata]\nid = \"other\"\n[dependencies]\n", "3.0.0", std::nullopt},
        {"both-in-frontmatter", "version: \"2.0.0\"\nmetadata:\n  version: \"2.5.0\"", nullptr, "2.5.0", std::nullopt},
        {"frontmatter-only", "version: \"2.0.0\"", nullptr, "2.0.0", std::nullopt},
    };
    for (const Case& c : cases) {
        add_skill(c.id, std::string("---\nname: ") + c.id + "\n" + c.frontmatter + "\n---\n");
        if (c.manifest) scratch_.write(fs::path("skills") / c.id / "skill-project.toml", c.manifest);
    }
    add_skill("broken");
    // The version is a number where text is expected. A manifest that cannot be read drops the
    // whole skill with a warning, though its SKILL.md is good.
    scratch_.write("skills/broken/skill-project.toml", "[metadata]\nversion = 3\n");

    const PlumewiseService service = initialized();

    for (const Case& c : cases) {
        const std::optional<model::SkillDefinition> skill = service.skill_manager()->get_skill(model::validate_skill_id(c.id));
        ASSERT_TRUE(skill) << c.id;
        EXPECT_EQ(skill->id.str(), c.id) << "the folder names the skill, not the manifest";
        EXPECT_EQ(skill->version, c.version) << c.id;
        EXPECT_EQ(skill->dependencies, c.dependencies) << c.id;
    }
    ASSERT_EQ(warnings_.size(), 1u) << ::testing::PrintToString(warnings_);
    EXPECT_TRUE(warnings_[0].starts_with(
        warning_for("broken/SKILL.md", "Validation error: Failed to parse skill-project.toml: ")))
        << warnings_[0];
}

TEST_F(PlumewiseServiceTest, WhichFilesCountAsSkillFiles) {
    // An all-lowercase name is accepted; the mixed case of the next file is not, and it is passed
    // over without a warning.
    scratch_.write("skills/lower/skill.md", kGoodSkill);
    scratch_.write("skills/mixed/Skill.md", kGoodSkill);
    scratch_.write("elsewhere/SKILL.md", kGoodSkill);
    fs::create_directories(skills() / "linked");
    fs::create_symlink(scratch_.path() / "elsewhere/SKILL.md", skills() / "linked/SKILL.md");
    // The link's own name becomes the id, "folder-link", and not the name of the folder it points
    // to.
    fs::create_directory_symlink(scratch_.path() / "elsewhere", skills() / "folder-link");

    const PlumewiseService service = initialized();

    // A linked skill folder (an editable install) counts; a linked SKILL.md file does not.
    EXPECT_EQ(registered_ids(service), (std::vector<std::string>{"folder-link", "lower"}));
    EXPECT_EQ(warnings_, std::vector<std::string>{});
}

// The scan's listings serve the digests of the skill folders, the folders it does not enter
// included, and are handed out once.
TEST_F(PlumewiseServiceTest, ScanListingsDigestLikeTheFoldersAndAreHandedOutOnce) {
    add_skill("pdf");
    // The scan looks for no skills in .cache or node_modules, but their files belong to the
    // skill's content. A listing that left them out would give a different digest from one taken
    // from the folder.
    scratch_.write("skills/pdf/.cache/notes.md", "n");
    scratch_.write("skills/pdf/node_modules/dep/index.js", "j");
    scratch_.write("skills/pdf/references/guide.md", "g");
    scratch_.write("elsewhere/SKILL.md", kGoodSkill);
    fs::create_directory_symlink(scratch_.path() / "elsewhere", skills() / "linked");
    scratch_.write("skills/.hidden/SKILL.md", kGoodSkill);

    PlumewiseService service = initialized();
    // Hands the listings over to the caller and leaves the service with none, which the second
    // call below confirms.
    model::FolderListings listings = service.take_scan_listings();
    std::vector<std::string> listed;
    for (const auto& [path, listing] : listings) {
        listed.push_back(path);
        // The left side digests from the listing, the right side from the folder on disk; both
        // must give the same value.
        EXPECT_EQ(model::content_digest_v2(path, listing), model::content_digest_v2(path)) << path;
    }
    // Keys are full folder paths as reached through the skills folder, so the linked skill appears
    // under the link's path. The hidden folder is absent.
    EXPECT_EQ(listed, (std::vector<std::string>{(skills() / "linked").string(), (skills() / "pdf").string()}));
    EXPECT_TRUE(service.take_scan_listings().empty());

    // The next start finds the folders' signatures recorded and lists only what changed since:
    // its listings still serve the digests.
    {
        // Files written moments ago are otherwise too recent for their signatures to be relied on.
        // The guard covers this block, where the folder is signed and the record saved.
        const foundation::files::SignatureClockAhead settled(10'000'000'000);
        const std::string pdf = (skills() / "pdf").string();
        const std::optional<model::TreeSignatures> taken = model::take_tree_signatures(pdf, model::FolderSignatures::Take);
        ASSERT_TRUE(taken);
        // Stores the digest together with the signatures it was taken under. Saving is needed
        // because the next service is a separate object and sees the record through its file.
        service.installed_signatures().put(pdf, {model::content_digest_v2(pdf), *taken});
        service.installed_signatures().save_if_changed();
    }
    // Comes after the signatures were saved, so the recorded state of the pdf folder no longer
    // fits and the folder has to be listed again.
    scratch_.write("skills/pdf/references/added.md", "a");
    PlumewiseService again = initialized();
    const model::FolderListings told = again.take_scan_listings();
    // Both folders are listed again: pdf because it changed, linked because no signatures were put
    // in the record for it.
    EXPECT_EQ(told.size(), listings.size());
    for (const auto& [path, listing] : told) {
        EXPECT_EQ(model::content_digest_v2(path, listing), model::content_digest_v2(path)) << path;
    }
}

// The record read ahead is taken by a service of its project only, and only while its file is
// the one read; otherwise the service reads its own.
TEST_F(PlumewiseServiceTest, ARecordReadAheadServesItsProjectsServiceUntilItsFileChanges) {
    // Held for the whole test, so that the record files written just before they are read count as
    // settled.
    const foundation::files::SignatureClockAhead settled(10'000'000'000);
    const fs::path project = scratch_.path() / "project";
    const fs::path other = scratch_.path() / "other";
    // Saves an entry for the given folder in the record file of the given root. The folder's path
    // serves as a marker: finding it later tells which record a service holds.
    const auto record_naming = [](const fs::path& root, const std::string& folder) {
        model::SignatureRecord record(installed_signatures_file(root, {}));
        record.put(folder, {"d", {}});
        record.save_if_changed();
    };
    // Setting the root consumes the service and returns it, hence the chained call on the
    // temporary.
    const auto service_of = [&](const fs::path& root) {
        return PlumewiseService::create(config()).with_project_root(root);
    };
    record_naming(project, "/read/ahead");
    record_naming(other, "/other/project");

    read_installed_signatures_ahead(project);
    const PlumewiseService unchanged = service_of(project);
    EXPECT_TRUE(unchanged.installed_signatures().find("/read/ahead"));

    // The record now waiting belongs to the other project. The service must leave it alone and
    // read its own file, so it finds "/read/ahead" and not "/other/project".
    read_installed_signatures_ahead(other);
    const PlumewiseService elsewhere = service_of(project);
    EXPECT_TRUE(elsewhere.installed_signatures().find("/read/ahead"));
    EXPECT_FALSE(elsewhere.installed_signatures().find("/other/project"));

    read_installed_signatures_ahead(project);
    // Rewrites the file after it was read ahead. Using the earlier reading would miss
    // "/saved/since", so finding it proves that the file was read again.
    record_naming(project, "/saved/since");
    const PlumewiseService changed = service_of(project);
    EXPECT_TRUE(changed.installed_signatures().find("/saved/since"));
}

TEST_F(PlumewiseServiceTest, SkillFileAtTheTopNamesTheSkillAfterTheSkillsFolder) {
    scratch_.write("skills/SKILL.md", kGoodSkill);
    EXPECT_EQ(registered_ids(initialized()), std::vector<std::string>{"skills"});
}

// Nothing is written beforehand: creating the service makes the folder, and a scan that finds no
// skills is a normal start.
TEST_F(PlumewiseServiceTest, EmptyOrMissingSkillsFolderInitialises) {
    const PlumewiseService service = initialized();
    EXPECT_TRUE(fs::is_directory(skills()));
    EXPECT_TRUE(service.initialized());
    EXPECT_EQ(registered_ids(service), std::vector<std::string>{});
    EXPECT_EQ(warnings_, std::vector<std::string>{});
}

TEST_F(PlumewiseServiceTest, SecondInitializeDoesNothing) {
    PlumewiseService service = PlumewiseService::create(config());
    std::ostringstream out;
    service.initialize(out);
    add_skill("late");
    // The space makes this id invalid, so a second scan would print a warning as well as register
    // "late". Both the empty id list and the empty output are needed to show that nothing ran.
    add_skill("late broken");
    service.initialize(out);
    EXPECT_EQ(registered_ids(service), std::vector<std::string>{});
    EXPECT_EQ(out.str(), "");
}

TEST_F(PlumewiseServiceTest, CreateMakesTheSkillsFolderAndTheComponents) {
    ServiceConfig settings = config();
    // None of these nested folders exists yet; creation has to make the parents too.
    settings.storage_path = scratch_.path() / "a/b/skills";
    // The last field is the index path. Left unset, it puts the index at .plumewise/index.db below
    // the storage path.
    settings.embedding = EmbeddingSettings{"http://127.0.0.1:9/v1", "model", std::nullopt};

    PlumewiseService service = PlumewiseService::create(settings);

    EXPECT_TRUE(fs::is_directory(settings.storage_path));
    EXPECT_FALSE(service.initialized());
    EXPECT_EQ(service.cache_dir(), scratch_.path() / "cache");
    EXPECT_EQ(service.project_root(), std::nullopt);
    ASSERT_TRUE(service.vector_index());
    EXPECT_EQ(index_file(service), settings.storage_path / ".plumewise/index.db");
    // Creating the service settles where the index will be but writes nothing there.
    EXPECT_FALSE(fs::exists(settings.storage_path / ".plumewise"));
    EXPECT_TRUE(service.hot_reload());
    EXPECT_FALSE(service.embedding_provider());
    EXPECT_FALSE(service.repository_manager());

    service = std::move(service).with_project_root("/first");
    // A later root replaces the earlier one.
    service = std::move(service).with_project_root("/project");
    EXPECT_EQ(service.project_root(), fs::path("/project"));
}

TEST_F(PlumewiseServiceTest, OptionalComponentsFollowTheSettings) {
    ServiceConfig settings = config();
    settings.hot_reload_enabled = false;
    // An explicit path is used as given instead of the default below the storage folder.
    settings.embedding = EmbeddingSettings{"http://127.0.0.1:9/v1", "model", scratch_.path() / "index/skills.db"};

    const PlumewiseService service = PlumewiseService::create(settings);

    EXPECT_FALSE(service.hot_reload());
    EXPECT_EQ(index_file(service), scratch_.path() / "index/skills.db");
    EXPECT_FALSE(PlumewiseService::create(config()).vector_index());
}

TEST_F(PlumewiseServiceTest, SkillsFolderThatCannotBeMadeFailsCreation) {
    scratch_.write("file", "x");
    ServiceConfig settings = config();
    // The parent is a regular file, so no directory can be made below it and the system's reason,
    // "Not a directory", ends the message.
    settings.storage_path = scratch_.path() / "file/skills";
    EXPECT_EQ(test::service_error_text([&] { PlumewiseService::create(settings); }),
              "Failed to create storage directory: Not a directory");
}

TEST_F(PlumewiseServiceTest, StorageThatCannotBePreparedFailsInitialisation) {
    PlumewiseService service = PlumewiseService::create(config());
    // Removes a single file or empty directory, which suffices because creation left the folder
    // empty. A file then takes its place, so that initialisation, which prepares the storage
    // again, fails.
    fs::remove(skills());
    scratch_.write("skills", "now a file");
    std::ostringstream out;
    EXPECT_TRUE(test::service_error_text([&] { service.initialize(out); })
                    .starts_with("Failed to create storage directory: "));
    // A failed start must not count as done.
    EXPECT_FALSE(service.initialized());
}

}  // namespace
}  // namespace plumewise::core::service
