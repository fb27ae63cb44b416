/*
 * Tests how a prompt is turned into a ranked list of skills with the paths and the content a
 * caller may use. The fixture puts skills in a scratch folder, builds one service over it and
 * resolves prompts through a ContextResolver. Rows come from the embedding index when a key is set
 * and from the text search otherwise, and then get their paths and content. Much of the checking
 * concerns paths that lead out of the skills folder; those are left out with a warning, which the
 * tests read from the captured standard error.
 */
#include "plumewise/core/search/context_resolver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "../logging/captured_stderr.hpp"
#include "plumewise/core/index/vector_index_service.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/testing/fake_embeddings.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "search_service.hpp"

namespace plumewise::core::search {
namespace {

namespace fs = std::filesystem;
using test::skill_md;

// Both ends are included and each line ends in a newline, which the previews below lack at their
// end.
std::string lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(SkillMdPreview, KeepsTheFrontmatterHeadAndTwentyLinesAfterIt) {
    struct Case {
        const char* name;
        std::string text;
        std::string preview;
    };
    const std::string head = "---\nname: x\n---\n";
    // The last newline is cut off in the expected texts, as a preview ends with its last line and
    // not with a line break.
    const std::string twenty = lines(1, 20);
    // A lone "---" opens no frontmatter and counts as an ordinary line, which leaves room for 19
    // more. Texts shorter than the limit come back whole, except for carriage returns and the
    // final newline.
    const Case cases[] = {
        {"frontmatter and 30 body lines", head + lines(1, 30), head + twenty.substr(0, twenty.size() - 1)},
        {"no frontmatter", lines(1, 25), twenty.substr(0, twenty.size() - 1)},
        {"one delimiter only", "---\n" + lines(1, 25), "---\n" + lines(1, 19).substr(0, lines(1, 19).size() - 1)},
        {"head after two lines", "a\nb\n---\nk: v\n --- \nbody\n", "a\nb\n---\nk: v\n --- \nbody"},
        {"carriage returns", "---\r\nk: v\r\n---\r\nbody\r\n", "---\nk: v\n---\nbody"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(skill_md_preview(c.text), c.preview) << c.name;

    const std::string thirty = skill_md_preview(head + lines(1, 30));
    // Three lines of head and twenty of body make 23. The last has no newline, so the count of
    // newlines is one less than that of lines.
    EXPECT_EQ(std::count(thirty.begin(), thirty.end(), '\n') + 1, 23);
}

class ContextResolverTest : public ::testing::Test {
protected:
    ContextResolverTest() { logging::init_logging(false); }

    ResolveContextResponse resolve(const std::string& prompt, std::size_t limit = 10,
                                   ContentMode content = ContentMode::None, bool paths = true) const {
        return ContextResolver(*service_()).resolve({.prompt = prompt, .limit = limit, .include_content = content,
                                                     .resolve_paths = paths});
    }
    // The service is created at the first call and then reused, so a test adds its skill folders
    // before that. Later changes on disk meet a service that already knows its skills.
    std::shared_ptr<service::PlumewiseService> service_() const {
        if (!service_cache_) service_cache_ = folder_.service();
        return service_cache_;
    }
    // Resolved paths have their links followed, so they are compared with the canonical root. The
    // first allowed root, in contrast, is the folder as configured.
    std::string root() const { return fs::canonical(folder_.skills()).string(); }

    test::SkillsFolder folder_;
    testing::ScratchDir outside_;
    // Mutable because the const accessor fills it on first use.
    mutable std::shared_ptr<service::PlumewiseService> service_cache_;
};

TEST_F(ContextResolverTest, RefusesABlankPromptAndAZeroLimit) {
    // Returns the error text, or "resolved" when nothing was thrown, so a missing refusal fails as
    // an ordinary text mismatch.
    const auto refused = [&](const std::string& prompt, std::size_t limit) -> std::string {
        try {
            resolve(prompt, limit);
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), ServiceError::Kind::Validation);
            return error.what();
        }
        return "resolved";
    };
    EXPECT_EQ(refused("   ", 5), "Validation error: RESOLVE_EMPTY_PROMPT: prompt cannot be empty or whitespace-only");
    EXPECT_EQ(refused("pdf", 0), "Validation error: RESOLVE_LIMIT_ZERO: limit must be greater than 0");
}

TEST_F(ContextResolverTest, TextMatchesGetTheirPathsAndTheRootsTheyMayUse) {
    folder_.add_skill("review", skill_md("review", "Reviews code"));
    folder_.scratch().write("skills/review/references/guide.md", "g");
    // The name fits an assets folder but it is a plain file, so assets_dir_path must stay empty.
    folder_.scratch().write("skills/review/assets", "a file, not a folder");
    folder_.add_skill("review-docs", skill_md("review docs", "Reviews documents"));

    // The spaces around the prompt do not hinder the search, and the response repeats the prompt
    // as it was given.
    EXPECT_EQ(resolve("  review  ").query, "  review  ");
    const ResolveContextResponse found = resolve("review");
    ASSERT_EQ(found.results.size(), 2u);
    const ResolvedSkill& first = found.results[0];
    EXPECT_EQ(first.skill_id, "review");
    EXPECT_EQ(first.score, 1.0F);
    EXPECT_EQ(first.paths, (SkillPaths{.skill_md_path = root() + "/review/SKILL.md",
                                       .skill_root_path = root() + "/review",
                                       .references_dir_path = root() + "/review/references",
                                       .assets_dir_path = std::nullopt}));
    // The configured skills folder comes first, followed by the root of each result in order of
    // rank.
    EXPECT_EQ(found.allowed_roots, (std::vector<std::string>{folder_.skills().string(), root() + "/review",
                                                             root() + "/review-docs"}));

    // With paths turned off, the results carry none and add nothing to the allowed roots, which
    // leaves the configured folder.
    const ResolveContextResponse bare = resolve("review", 1, ContentMode::None, false);
    ASSERT_EQ(bare.results.size(), 1u);
    EXPECT_EQ(bare.results[0].paths, SkillPaths{});
    EXPECT_EQ(bare.allowed_roots, std::vector<std::string>{folder_.skills().string()});

    const nlohmann::ordered_json json = to_json(bare);
    // Compares the whole text, so the order of the keys counts too, and absent values must appear
    // as null instead of being dropped.
    EXPECT_EQ(json.dump(), R"({"query":"review","scope":"local","results":[{"skill_id":"review","name":"review",)"
                           R"("description":"Reviews code","score":1.0,"skill_md_path":null,"skill_root_path":null,)"
                           R"("references_dir_path":null,"assets_dir_path":null,"content_preview":null,)"
                           R"("content_full":null}],"allowed_roots":[")" + folder_.skills().string() + R"("]})");
}

TEST_F(ContextResolverTest, OnlyALinkPlacedDirectlyInTheRootMayLeadOutOfIt) {
    outside_.write("linked/SKILL.md", skill_md("linked", "A linked checkout"));
    outside_.write("linked/references/r.md", "r");
    outside_.write("elsewhere/r.md", "r");
    // This link sits directly in the skills folder and is allowed to lead outside. The one made
    // below sits a level deeper, inside a skill, and is not.
    fs::create_symlink(outside_.path() / "linked", folder_.skills() / "linked");
    folder_.add_skill("inner", skill_md("inner", "A linked references folder"));
    fs::create_symlink(outside_.path() / "elsewhere", folder_.skills() / "inner/references");
    const std::string outside = fs::canonical(outside_.path()).string();

    core::test::CapturedStderr captured;
    // The word "linked" is in both descriptions, so this call also resolves the paths of "inner"
    // and gives the first warning about its references folder.
    const ResolveContextResponse response = resolve("linked");
    const SkillPaths inner = ContextResolver::resolve_skill_paths(folder_.skills(), folder_.skills() / "inner/SKILL.md");
    const std::optional<std::string> deeper =
        resolve_context_path(folder_.skills(), folder_.skills() / "inner/references/r.md");
    const std::string warnings = captured.text();

    ASSERT_EQ(response.results.size(), 2u);
    // The paths name the link's target, not the link, so the caller gets the real location.
    EXPECT_EQ(response.results[0].paths, (SkillPaths{.skill_md_path = outside + "/linked/SKILL.md",
                                                     .skill_root_path = outside + "/linked",
                                                     .references_dir_path = outside + "/linked/references"}));
    // A refused references folder does not cost the skill its other paths.
    EXPECT_EQ(inner.skill_md_path, root() + "/inner/SKILL.md");
    EXPECT_EQ(inner.references_dir_path, std::nullopt);
    EXPECT_EQ(deeper, std::nullopt);
    EXPECT_EQ(core::test::occurrences(warnings, "RESOLVE_PATH_ESCAPE: path '" + folder_.skills().string() +
                                                    "/inner/references' validation failed: Path '" + outside +
                                                    "/elsewhere' attempts to escape root directory '" + root() + "'"),
              2u)
        << warnings;
    // Two warnings name the references folder, one from the full resolve and one from the direct
    // call. The third is for the file below it, whose longer path does not match the text counted
    // above.
    EXPECT_EQ(core::test::occurrences(warnings, "RESOLVE_PATH_ESCAPE"), 3u) << warnings;
}

TEST_F(ContextResolverTest, ContentComesAsPreviewOrWholeUpToTheLimit) {
    // Pads the text with "x" to exactly the given size. The size must be at least the length of
    // the head, or the unsigned subtraction would wrap around.
    const auto sized = [](const std::string& name, std::size_t size) {
        const std::string head = "---\nname: " + name + "\ndescription: big file\n---\n";
        return head + std::string(size - head.size(), 'x');
    };
    // One file is exactly at the limit and the other a single byte over it, which pins the limit
    // as inclusive.
    folder_.add_skill("big", sized("big", kMaxFullContentBytes));
    folder_.add_skill("bigger", sized("bigger", kMaxFullContentBytes + 1));
    folder_.add_skill("long", skill_md("long", "big lines", "version: 1.0.0\nauthor: me\n") + lines(1, 30));
    // Loads the skills before the capture starts and while "long" still has its file.
    const auto service = service_();

    core::test::CapturedStderr captured;
    const ResolveContextResponse full = resolve("big", 10, ContentMode::Full);
    const ResolveContextResponse preview = resolve("long", 10, ContentMode::Preview);
    // The skill stays registered without its file, so the search still finds it and reading the
    // content is what fails.
    std::filesystem::remove(folder_.skills() / "long/SKILL.md");
    const ResolveContextResponse missing = resolve("long", 10, ContentMode::Preview);
    const std::string warnings = captured.text();

    ASSERT_EQ(full.results.size(), 3u);
    EXPECT_EQ(full.results[0].skill_id, "big");
    EXPECT_EQ(full.results[0].content_full->size(), kMaxFullContentBytes);
    // A file that is too large loses its content but keeps its place in the results.
    EXPECT_EQ(full.results[1].skill_id, "bigger");
    EXPECT_EQ(full.results[1].content_full, std::nullopt);
    EXPECT_EQ(full.results[0].content_preview, std::nullopt);
    EXPECT_NE(warnings.find("RESOLVE_CONTENT_TOO_LARGE: '" + (folder_.skills() / "bigger/SKILL.md").string() +
                            "' exceeds 512000 bytes"),
              std::string::npos)
        << warnings;

    ASSERT_EQ(preview.results.size(), 1u);
    const std::string& text = *preview.results[0].content_preview;
    // The delimiters, name, description, version and author make six lines of head, and 6 + 20 =
    // 26.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 26) << "a head of six lines and twenty more";
    ASSERT_EQ(missing.results.size(), 1u);
    EXPECT_EQ(missing.results[0].content_preview, std::nullopt);
    EXPECT_NE(warnings.find("RESOLVE_READ_FAILED: skill file does not exist: " +
                            (folder_.skills() / "long/SKILL.md").string()),
              std::string::npos)
        << warnings;
}

// A registered file outside the skills root is never read, so its text cannot show while its
// path is hidden; only an editable local skill's own SKILL.md may be read from outside.
TEST_F(ContextResolverTest, ContentIsReadOnlyFromWhereThePathsMayPoint) {
    outside_.write("work/SKILL.md", skill_md("work", "Outside the root"));
    const fs::path outside_file = fs::canonical(outside_.path() / "work/SKILL.md");
    folder_.add_skill("inside", skill_md("inside", "Inside the root"));
    const auto service = service_();
    // Registers a skill directly with the manager, as no folder under the skills root would lead
    // to this file. The three skills below share the file and differ in their origin.
    const auto registered = [&](const std::string& id, model::Origin origin) {
        model::SkillDefinition skill{.id = model::validate_skill_id(id), .name = id, .skill_file = outside_file,
                              .origin = std::move(origin)};
        service->skill_manager()->upsert_skill(std::move(skill));
    };
    registered("stray", model::LocalOrigin{outside_file.parent_path(), false});
    registered("editable", model::LocalOrigin{outside_file.parent_path(), true});
    // Editable, but its origin is the folder of another skill, so the outside file is not the
    // SKILL.md of that origin.
    registered("foreign", model::LocalOrigin{folder_.skills() / "inside", true});

    // The candidates go straight to select, which keeps search and ranking out of this test.
    const std::vector<ResolveCandidate> candidates = {
        {"stray", "stray", "", 1.0F}, {"editable", "editable", "", 1.0F}, {"foreign", "foreign", "", 1.0F},
        {"inside", "inside", "", 1.0F}};
    core::test::CapturedStderr captured;
    const ResolveContextResponse response =
        ContextResolver(*service).select({.prompt = "p", .limit = 10, .include_content = ContentMode::Full}, candidates);
    const std::string warnings = captured.text();

    ASSERT_EQ(response.results.size(), 4u);
    // Even the editable skill gets no paths: permission to read its file does not extend to
    // handing out its location.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(response.results[i].paths, SkillPaths{}) << i;
    EXPECT_EQ(response.results[0].content_full, std::nullopt);
    EXPECT_EQ(response.results[1].content_full, skill_md("work", "Outside the root"));
    EXPECT_EQ(response.results[2].content_full, std::nullopt) << "not that skill's own SKILL.md";
    EXPECT_EQ(response.results[3].content_full, skill_md("inside", "Inside the root"));
    // One warning is for "stray" and one for "foreign"; the editable skill is read without any.
    EXPECT_EQ(core::test::occurrences(warnings, "RESOLVE_READ_FAILED: cannot read '" + outside_file.string() +
                                                    "': Path '" + outside_file.string() +
                                                    "' attempts to escape root directory '" + root() + "'"),
              2u)
        << warnings;
}

TEST_F(ContextResolverTest, RanksByTheIndexWhenAKeyIsSetAndSkipsWhatIsNoLongerRegistered) {
    testing::FakeEmbeddings fake(testing::EmbeddingMode::Exact, {"pdf", "git"});
    folder_.add_skill("reader", skill_md("reader", "Reads PDF files"));
    folder_.add_skill("writer", skill_md("writer", "Writes PDF files"));
    folder_.add_skill("gone", skill_md("gone", "Was removed"));
    const auto service = folder_.service(fake.base_url());
    index::VectorIndexService& index = *service->vector_index();
    // The vectors have length one, so against a prompt along the first axis the score is the first
    // number: 0.6 for "writer", 0.8 for "reader" and 1 for "gone". The description is a number on
    // purpose.
    index.upsert("writer", folder_.skills() / "writer", {{"name", "Writer"}, {"description", 3}}, {0.6F, 0.8F, 0}, "h");
    index.upsert("gone", folder_.skills() / "gone", {{"name", "Gone"}}, {1, 0, 0}, "h");
    index.upsert("reader", folder_.skills() / "reader", {{"name", "Reader"}}, {0.8F, 0.6F, 0}, "h");
    // This id is not a valid skill id, so the row can score well and still must not become a
    // result.
    index.upsert("bad id!", folder_.skills() / "x", {}, {1, 0, 0}, "h");
    // Removes the skill from the manager while its row stays in the index, so the two disagree.
    service->skill_manager()->remove_skill(model::validate_skill_id("gone"));

    const auto resolve_with = [&](std::size_t limit) {
        return ContextResolver(*service).resolve({.prompt = "pdf please", .limit = limit});
    };
    // The index would give 0.8 and 0.6, so two scores of exactly 1 show that the text search
    // answered.
    const auto text_ranked = [](const ResolveContextResponse& response) {
        return response.results.size() == 2 && response.results[0].score == 1.0F && response.results[1].score == 1.0F;
    };
    // Without a key the text search ranks, on the word "pdf".
    const testing::ScopedEnv blank("OPENAI_API_KEY", " ");
    EXPECT_TRUE(text_ranked(resolve_with(10)));
    EXPECT_EQ(fake.calls(), 0u);

    const testing::ScopedEnv key("OPENAI_API_KEY", "sk-test");
    core::test::CapturedStderr captured;
    const ResolveContextResponse ranked = resolve_with(10);
    const std::string warnings = captured.text();

    // Four rows are in the index and two remain, once the removed skill and the invalid id are
    // dropped.
    ASSERT_EQ(ranked.results.size(), 2u);
    EXPECT_EQ(ranked.results[0].skill_id, "reader");
    EXPECT_FLOAT_EQ(ranked.results[0].score, 0.8F);
    EXPECT_EQ(ranked.results[1].name, "Writer");
    EXPECT_EQ(ranked.results[1].description, "") << "a description that is not text is left empty";
    EXPECT_EQ(core::test::occurrences(warnings, "RESOLVE_SKILL_NOT_INDEXED: skill 'gone' found in search but missing "
                                                "from SkillManager"),
              1u)
        << warnings;
    EXPECT_EQ(fake.requests().at(0).authorization, "Bearer sk-test");
    EXPECT_EQ(nlohmann::json::parse(fake.requests().at(0).body).at("input"), "pdf please");

    // An endpoint that fails leaves the text search to answer.
    fake.script_failure(testing::EmbeddingFailure::Unauthorized);
    EXPECT_TRUE(text_ranked(resolve_with(10)));
    fake.script_failure(std::nullopt);
    // The limit is applied to the index rows before unregistered ones are dropped, so "reader"
    // does not move up to fill the gap.
    EXPECT_TRUE(resolve_with(1).results.empty()) << "the index's one best row is no longer registered";
}

}  // namespace
}  // namespace plumewise::core::search
