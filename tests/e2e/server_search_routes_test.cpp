// The search, resolve and reindex routes of `server serve` over a real project, asked with curl:
// keyword search, the validation answers, semantic ranking through a fake embeddings endpoint
// and rows written to the project's SQLite index, context resolution with its fallback, and
// reindex runs, one after the other and at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <nlohmann/json.hpp>

#include "fake_embeddings_process.hpp"
#include "plumewise/core/index/vector_index.hpp"
#include "served_project.hpp"

namespace plumewise::e2e {
namespace {

// `post NAME PATH BODY [curl args...]`: a JSON POST under /api/v1; BODY may be @file. An
// expected 503 passes --retry 0, as curl would otherwise retry it.
constexpr std::string_view kPost =
    "post() { name=$1; path=$2; body=$3; shift 3; "
    "ask \"$name\" -X POST -H 'Content-Type: application/json' --data-binary \"$body\" \"$@\" \"$base/api/v1$path\"; }\n";

// The URL is placed in a TOML string without escaping, so it must not contain a quote or a
// backslash. The table comes after the base manifest because keys that follow a TOML table header
// belong to that table.
std::string embedding_manifest(const std::string& base_url) {
    return kProjectManifest + "[tool.plumewise.embedding]\nopenai_base_url = \"" + base_url +
           "\"\nembedding_model = \"test-model\"\n";
}

// The id names the folder and the name goes into the header, so the two can differ, as they do for
// demo-extra. The size is that of the whole file: 512000 fills the text up to exactly 512000
// bytes, and a size no larger than the header, such as the default 0, adds nothing.
void add_padded_skill(const fs::path& skills, const std::string& id, const std::string& name, const std::string& description,
               std::size_t size = 0) {
    fs::create_directories(skills / id);
    std::string text = "---\nname: " + name + "\ndescription: " + description + "\n---\n";
    if (size > text.size()) text += std::string(size - text.size(), 'x');
    write_text(skills / id / "SKILL.md", text);
}

// The details are inserted as finished JSON text, so the caller writes the braces and quotes. The
// result is compared with the body as text, which makes the order of the keys count.
std::string validation_body(const std::string& details) {
    return R"({"error":{"code":"VALIDATION_ERROR","details":)" + details + R"(,"message":"Validation failed"},"success":false})";
}

// Resolve results carry skill_id themselves, while search results hold their fields in a nested
// "skill" object, so the key decides where to look. The pointer refers into the given array, which
// must outlive it, and is null when nothing matches. A record without the key makes at() throw.
const nlohmann::json* find_by(const nlohmann::json& items, const std::string& key, const std::string& id) {
    for (const nlohmann::json& item : items) {
        const nlohmann::json& record = key == "skill_id" ? item : item.at("skill");
        if (record.at(key) == id) return &item;
    }
    return nullptr;
}

// A project without embedding settings: demo and its alias (a link to demo's folder) match
// "demo" by name, notes by description, and demo-extra only by its id; big and bigger are
// SKILL.md files at and just over the full-content limit.
class ServedSearch : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path skills = served_.project() / "skills";
        add_padded_skill(skills, "demo", "demo", "Shows the basics");
        add_padded_skill(skills, "notes", "notes", "A Demo of notes");
        add_padded_skill(skills, "demo-extra", "plain", "Nothing here");
        add_padded_skill(skills, "big", "big", "Large file", 512000);
        add_padded_skill(skills, "bigger", "bigger", "Larger file", 512001);
        // The link gives a sixth id, alias, while the file behind it still declares the name demo.
        // That is why a search for "demo" finds alias by name.
        fs::create_directory_symlink(skills / "demo", skills / "alias");
    }

    const ServedProject served_;
};

TEST_F(ServedSearch, KeywordSearchMatchesNamesAndDescriptionsWithoutCase) {
    // The last request leaves out "semantic" on purpose, to show what a body with only a query
    // does in a project without embedding settings.
    const testing::ProgramResult run = served_.serve({}, std::string(kPost) + R"(
post zzz /search '{"query":"zzz","semantic":false}'
post upper /search '{"query":"DEMO","semantic":false}'
post plain /search '{"query":"basics"}'
)");
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served_.read("stderr");

    const Answer none = served_.answer("zzz");
    EXPECT_EQ(none.status, 200);
    // A search without hits is a success with an empty list, and the query is returned with it.
    EXPECT_EQ(none.body, R"({"success":true,"data":{"skills":[],"count":0,"query":"zzz"},"error":null,"meta":null})");

    const Answer upper = served_.answer("upper");
    const nlohmann::json found = data_of(upper);
    EXPECT_EQ(found["query"], "DEMO");
    // The three hits are demo and alias by name and notes by its description. The query is in
    // capitals, so the comparison ignores case.
    EXPECT_EQ(found["count"], 3) << upper.body;
    // Searched in the raw text to fix the order of the fields and the score being written as 1.0.
    // A keyword hit has empty metadata and no dates.
    EXPECT_NE(upper.body.find(R"({"skill":{"id":"demo","name":"demo","description":"Shows the basics","metadata":{},)"
                              R"("createdAt":null,"updatedAt":null},"score":1.0,"relevance":"keyword"})"),
              std::string::npos)
        << upper.body;
    EXPECT_NE(find_by(found["skills"], "id", "notes"), nullptr) << "found by its description";
    EXPECT_NE(find_by(found["skills"], "id", "alias"), nullptr);
    EXPECT_EQ(find_by(found["skills"], "id", "demo-extra"), nullptr) << "a match in the id alone";

    // A body with only a query asks for semantic search; without settings the keywords answer.
    const nlohmann::json plain = data_of(served_.answer("plain"));
    // Only demo's file contains "basics", but alias reads the same file, so there are two hits.
    ASSERT_EQ(plain["count"], 2) << plain;
    EXPECT_EQ(plain["skills"][0]["relevance"], "keyword");
    EXPECT_EQ(plain["skills"][0]["score"], 1.0);
}

TEST_F(ServedSearch, ValidationAnswersNameEachFailedField) {
    // The letter takes two bytes in UTF-8, so 1000 of them are 2000 bytes. A limit counted in
    // bytes would refuse the query that has to pass here.
    const std::string accent = "\xc3\xa9";
    std::string thousand;
    for (int i = 0; i < 1000; ++i) thousand += accent;
    // The long bodies go through files, which the script hands to curl with the @ form, so that
    // they need not stand in the script itself.
    write_text(served_.work() / "q1000.json", nlohmann::json{{"query", thousand}, {"semantic", false}}.dump());
    write_text(served_.work() / "q1001.json", nlohmann::json{{"query", thousand + accent}, {"semantic", false}}.dump());
    const testing::ProgramResult run = served_.serve({}, std::string(kPost) + R"(
post both /search '{"query":"","limit":0}'
post over /search '{"query":"demo","limit":51}'
post most /search '{"query":"demo","limit":50}'
post wide /search "@$WORK/q1000.json"
post wider /search "@$WORK/q1001.json"
post blank /resolve '{"prompt":"   ","limit":0,"scope":"local"}'
post zero /resolve '{"prompt":"demo","limit":0,"scope":"local"}'
post unlimited /resolve '{"prompt":"demo","scope":"local"}'
post elsewhere /resolve '{"prompt":"demo","limit":1,"scope":"global"}'
)");
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served_.read("stderr");

    // Search reports every failed field at once with an empty message, as "both" shows. Resolve
    // stops at the first: "blank" has an empty prompt and a limit of 0, but only the prompt is
    // named.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"both", R"({"limit":[""],"query":[""]})"},
        {"over", R"({"limit":[""]})"},
        {"wider", R"({"query":[""]})"},
        {"blank", R"({"prompt":["RESOLVE_EMPTY_PROMPT: prompt cannot be empty"]})"},
        {"zero", R"({"limit":["RESOLVE_LIMIT_ZERO: limit must be greater than 0"]})"},
    };
    for (const auto& [name, details] : refused) {
        const Answer answer = served_.answer(name);
        EXPECT_EQ(answer.status, 400) << name;
        EXPECT_EQ(answer.body, validation_body(details)) << name;
    }
    // The upper limit is inclusive: 50 is accepted here, and 51 was refused above.
    EXPECT_EQ(served_.answer("most").status, 200);
    EXPECT_EQ(served_.answer("wide").status, 200) << "1000 characters in 2000 bytes";
    // A missing limit and an unknown scope give 422 and a body that is not a JSON object, so a
    // client cannot expect the usual error envelope for them.
    for (const std::string name : {"unlimited", "elsewhere"}) {
        const Answer rejected = served_.answer(name);
        EXPECT_EQ(rejected.status, 422) << name;
        EXPECT_FALSE(rejected.body.starts_with("{")) << name << ": " << rejected.body;
    }
}

TEST_F(ServedSearch, ResolveWithoutSettingsAnswersTheRegisteredSkills) {
    const testing::ProgramResult run = served_.serve({}, std::string(kPost) + R"(
post all /resolve '{"prompt":"  anything ","limit":100,"scope":"local","include_content":"full"}'
post two /resolve '{"prompt":"demo","limit":2,"scope":"local","resolve_paths":false,"include_content":"preview"}'
)");
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served_.read("stderr");

    const nlohmann::json all = data_of(served_.answer("all"));
    // The prompt is returned with its surrounding spaces, although a prompt made only of spaces
    // counts as empty.
    EXPECT_EQ(all["query"], "  anything ");
    EXPECT_EQ(all["scope"], "local");
    // No skill contains the word "anything", yet all six are returned with the score 1.0. The
    // fallback lists the registered skills without filtering them by the prompt.
    ASSERT_EQ(all["results"].size(), 6u) << all;
    for (const nlohmann::json& result : all["results"]) EXPECT_EQ(result["score"], 1.0) << result;

    // The answered paths have their links resolved, so the expected root must be canonical too;
    // otherwise a temporary folder reached through a link would make them differ.
    const fs::path root = fs::canonical(served_.project() / "skills");
    const nlohmann::json* big = find_by(all["results"], "skill_id", "big");
    ASSERT_NE(big, nullptr);
    // A file of exactly 512000 bytes is still returned in full, and asking for the full text
    // leaves the preview null.
    EXPECT_EQ((*big)["content_full"].get<std::string>().size(), 512000u);
    EXPECT_EQ((*big)["content_preview"], nullptr);
    EXPECT_EQ((*big)["skill_md_path"], (root / "big/SKILL.md").string());
    const nlohmann::json* bigger = find_by(all["results"], "skill_id", "bigger");
    ASSERT_NE(bigger, nullptr);
    // One byte over the limit drops the content but not the result. The reason goes to the log and
    // not into the answer.
    EXPECT_EQ((*bigger)["content_full"], nullptr);
    EXPECT_NE(served_.read("stderr").find("RESOLVE_CONTENT_TOO_LARGE: '"), std::string::npos);

    // demo and its alias share one folder, which the roots name once.
    const nlohmann::json* alias = find_by(all["results"], "skill_id", "alias");
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ((*alias)["skill_root_path"], (root / "demo").string());
    const nlohmann::json roots = all["allowed_roots"];
    EXPECT_EQ(fs::canonical(roots[0].get<std::string>()), root) << roots;
    EXPECT_EQ(std::count(roots.begin(), roots.end(), nlohmann::json((root / "demo").string())), 1) << roots;
    // The six are the skills folder itself and the folders of demo, notes, demo-extra, big and
    // bigger. Alias adds none, since it resolves to demo's folder.
    EXPECT_EQ(roots.size(), 6u) << "the root and each distinct skill folder: " << roots;

    const nlohmann::json two = data_of(served_.answer("two"));
    ASSERT_EQ(two["results"].size(), 2u);
    // With resolve_paths off the results have no folder path, and the allowed roots shrink to a
    // single entry.
    EXPECT_EQ(two["results"][0]["skill_root_path"], nullptr);
    EXPECT_EQ(two["results"][0]["content_full"], nullptr);
    EXPECT_TRUE(two["results"][0]["content_preview"].is_string()) << two;
    EXPECT_EQ(two["allowed_roots"].size(), 1u);
}

// Rows whose cosine to the query's vector (1, 0) is 0.8, 0.79, 0.5 and 0.49 as 32-bit floats.
class ServedSemanticSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // The index object is local to this function, so it is gone before a test starts a server
        // on the same database file.
        core::index::VectorIndex index(served_.project() / "skills/.plumewise/index.db");
        // Each vector has length 1, for example 0.8 and 0.6 give 0.64 + 0.36, so its cosine to (1,
        // 0) is simply its first component.
        index.upsert("alpha", served_.project() / "skills/alpha", {{"name", "Alpha"}, {"description", "First"}},
                     {0.8F, 0.59999996F}, "h1");
        // The name is a number on purpose, to see what the search shows when the stored metadata
        // has no usable name.
        index.upsert("bravo", served_.project() / "skills/bravo", {{"name", 7}}, {0.79F, 0.6131068F}, "h2");
        index.upsert("charlie", served_.project() / "skills/charlie", {{"name", "Charlie"}}, {0.5F, 0.8660254F}, "h3");
        index.upsert("delta", served_.project() / "skills/delta", {{"name", "Delta"}}, {0.49F, 0.8717224F}, "h4");
        // Of the four rows only alpha also gets a folder. Its file says "alpha" where the row says
        // "Alpha", so a result shows which of the two its name came from.
        add_padded_skill(served_.project() / "skills", "alpha", "alpha", "First");
    }

    // The fake endpoint must be declared first: members are initialised in the order of
    // declaration, and the manifest below needs its URL.
    const FakeEmbeddingsProcess fake_{{"--mode", "exact", "--keyword", "find"}};
    const ServedProject served_{embedding_manifest(fake_.base_url())};
};

TEST_F(ServedSemanticSearch, ScoresRankAndNameTheIndexedSkills) {
    const testing::ProgramResult run = served_.serve({}, std::string(kPost) + R"(
post ranked /search '{"query":"find them","semantic":true}'
post resolved /resolve '{"prompt":"find them","limit":10,"scope":"local"}'
)",
                                                     {}, {{"OPENAI_API_KEY", "sk-e2e"}});
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served_.read("stderr");

    const Answer ranked = served_.answer("ranked");
    ASSERT_EQ(ranked.status, 200) << ranked.body;
    const nlohmann::json skills = data_of(ranked)["skills"];
    ASSERT_EQ(skills.size(), 4u) << ranked.body;
    // The scores lie on either side of the two boundaries: 0.8 is high and 0.79 medium, 0.5 is
    // medium and 0.49 low. Both boundary values belong to the upper band.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Alpha", "high"}, {"bravo", "medium"}, {"Charlie", "medium"}, {"Delta", "low"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(skills[i]["skill"]["name"], expected[i].first) << i;
        EXPECT_EQ(skills[i]["relevance"], expected[i].second) << i;
        EXPECT_EQ(skills[i]["skill"]["createdAt"], nullptr);
        EXPECT_TRUE(skills[i]["skill"]["updatedAt"].get<std::string>().ends_with("+00:00"));
    }
    // A 32-bit 0.8 widened to a double would print as 0.800000011920929, so this search in the
    // text checks that the score is written in its short form.
    EXPECT_NE(ranked.body.find(R"("score":0.8,"relevance":"high")"), std::string::npos) << ranked.body;
    EXPECT_NE(ranked.body.find(R"("score":0.79,"relevance":"medium")"), std::string::npos) << ranked.body;
    // The id takes the place of the name and the description is empty, but the metadata still
    // holds the stored 7.
    EXPECT_NE(ranked.body.find(R"({"id":"bravo","name":"bravo","description":"","metadata":{"name":7},)"),
              std::string::npos)
        << "no string name: the id";
    EXPECT_EQ(fake_.requests().at(0).authorization, "Bearer sk-e2e");

    // Of the ranked rows only alpha is a registered skill.
    const nlohmann::json resolved = data_of(served_.answer("resolved"));
    ASSERT_EQ(resolved["results"].size(), 1u) << resolved;
    // The name is the one in the index row, not the one in the file, so the result came from the
    // index.
    EXPECT_EQ(resolved["results"][0]["name"], "Alpha");
    // The fallback gives every result a score of 1.0, so its absence shows that the semantic
    // ranking was used.
    EXPECT_EQ(served_.answer("resolved").body.find(R"("score":1.0)"), std::string::npos);
}

// An indexed skill whose folder another writer places while the server runs keeps its semantic
// hit: the resolver finds it registered once the server has looked at the folder again.
TEST_F(ServedSemanticSearch, AnIndexedSkillPlacedWhileServingIsResolvedWithoutARestart) {
    // The same question is asked before and after the folder appears, with no restart between. The
    // "--" after printf is needed because the text to print begins with dashes, which would
    // otherwise be read as options.
    const testing::ProgramResult run = served_.serve({}, std::string(kPost) + R"(
post before /resolve '{"prompt":"find them","limit":10,"scope":"local","resolve_paths":false}'
mkdir "$WORK/../project/skills/charlie"
printf -- '---\nname: Charlie\ndescription: Third\n---\n' >"$WORK/../project/skills/charlie/SKILL.md"
post after /resolve '{"prompt":"find them","limit":10,"scope":"local","resolve_paths":false}'
)",
                                                     {}, {{"OPENAI_API_KEY", "sk-e2e"}});
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served_.read("stderr");

    // Collects the names in the order of the results, so the comparisons below check the ranking
    // too.
    const auto names = [&](const std::string& answer) {
        const nlohmann::json data = data_of(served_.answer(answer));
        std::vector<std::string> found;
        for (const nlohmann::json& result : data["results"]) found.push_back(result["name"]);
        return found;
    };
    EXPECT_EQ(names("before"), std::vector<std::string>{"Alpha"});
    // Charlie scores 0.5 and so follows Alpha with 0.8. The extra parentheses keep the commas
    // inside the braces from being taken as separators of the macro's arguments.
    EXPECT_EQ(names("after"), (std::vector<std::string>{"Alpha", "Charlie"})) << served_.answer("after").body;
}

TEST_F(ServedSemanticSearch, WithoutTheKeySearchRefusesAndResolveFallsBackQuietly) {
    // The project names an endpoint, but this run is given no key. That separates the three cases:
    // keyword search needs none, semantic search must refuse, and resolve has another way to
    // answer.
    const testing::ProgramResult run = served_.serve({"--verbose"}, std::string(kPost) + R"(
post keywords /search '{"query":"alpha","semantic":false}'
post keyless /search '{"query":"find","semantic":true}' --retry 0
post fallback /resolve '{"prompt":"find","limit":10,"scope":"local"}'
)");
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served_.read("stderr");

    const Answer keyless = served_.answer("keyless");
    EXPECT_EQ(keyless.status, 503);
    EXPECT_EQ(keyless.body, R"({"error":{"code":"SERVICE_UNAVAILABLE","details":null,"message":"OPENAI_API_KEY )"
                            R"(environment variable is required for semantic search"},"success":false})");
    EXPECT_EQ(data_of(served_.answer("keywords"))["skills"][0]["relevance"], "keyword");
    const nlohmann::json fallback = data_of(served_.answer("fallback"));
    ASSERT_EQ(fallback["results"].size(), 1u);
    EXPECT_EQ(fallback["results"][0]["skill_id"], "alpha");
    // The score 1.0 marks the fallback, which lists the one registered skill and none of the other
    // index rows.
    EXPECT_EQ(fallback["results"][0]["score"], 1.0);
    // The missing key is noticed before any request is made, so the endpoint is never called.
    EXPECT_EQ(fake_.calls(), 0u);
    EXPECT_NE(served_.read("stderr").find("falling back: RESOLVE_EMBEDDING_CONFIG_MISSING"), std::string::npos)
        << served_.read("stderr");
}

// A project may not collect the user's key by naming an endpoint of its own over plain http.
TEST(ServedKeyPolicy, TheKeyIsNotSentToAPlainHttpEndpointOfTheProject) {
    const ServedProject served{embedding_manifest("http://skills.example/v1")};
    add_padded_skill(served.project() / "skills", "alpha", "alpha", "First");
    // The search body has no "semantic" field, and since this project has embedding settings it is
    // treated as semantic. That is why it ends in 503 here and does not fall back to keywords.
    const testing::ProgramResult run = served.serve({}, std::string(kPost) + R"(
post resolved /resolve '{"prompt":"alpha","limit":1,"scope":"local"}'
post searched /search '{"query":"alpha"}' --retry 0
)",
                                                    {}, {{"OPENAI_API_KEY", "sk-e2e"}});
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");

    const Answer searched = served.answer("searched");
    EXPECT_EQ(searched.status, 503);
    EXPECT_NE(searched.body.find("Failed to generate query embedding: OPENAI_API_KEY is not sent to the embedding "
                                 "endpoint of skill-project.toml (http://skills.example/v1)"),
              std::string::npos)
        << searched.body;
    // Resolve meets the same refusal but still answers, with the fallback's score of 1.0.
    EXPECT_EQ(data_of(served.answer("resolved"))["results"][0]["score"], 1.0);
}

// The folder a server serves with --skills-dir has its own index, the one `index rebuild` with the
// same option writes; the project's server does not answer that folder's skills.
TEST(ServedSkillsDir, SearchesTheIndexTheRebuildOfThatFolderWrote) {
    const FakeEmbeddingsProcess fake;
    const ServedProject served{embedding_manifest(fake.base_url())};
    add_padded_skill(served.project() / "skills", "alpha", "alpha", "plans sprints");
    add_padded_skill(served.project() / "other", "solo", "solo", "reads PDF files");
    testing::Environment env = served.home().environment();
    env["OPENAI_API_KEY"] = "sk-e2e";
    // The rebuild runs once for the project's own skills and once for the other folder, so both
    // indexes exist before either server is asked.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--skills-dir", "other"}}) {
        std::vector<std::string> argv{plumewise_binary(), "index", "rebuild"};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_EQ(testing::run_program({.argv = argv, .env = env, .cwd = served.project()}).exit_code, 0);
    }
    const std::string request = with_verbs("post_once found /search '{\"query\":\"PDF\",\"semantic\":true}'\n");
    // Starts a server with the given options and returns the id of its best hit, or an empty
    // string if there is none. The check inside is not fatal because GoogleTest's ASSERT macros
    // cannot be used in a function that returns a value.
    const auto first_hit = [&](const std::vector<std::string>& args) {
        const testing::ProgramResult run = served.serve(args, request, {}, {{"OPENAI_API_KEY", "sk-e2e"}});
        EXPECT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");
        const nlohmann::json skills = data_of(served.answer("found"))["skills"];
        return skills.empty() ? std::string() : skills[0]["skill"]["id"].get<std::string>();
    };
    // Only solo mentions PDF files. The project's server still returns its nearest row, alpha, and
    // that it does not return solo shows that the two indexes are separate.
    EXPECT_EQ(first_hit({"--skills-dir", "other"}), "solo");
    EXPECT_EQ(first_hit({}), "alpha");
}

// The fake endpoint belongs to the fixture, so its call count starts at zero in each test. The
// project is left to the tests, because some need it without embedding settings.
class ServedReindex : public ::testing::Test {
protected:
    void add_skills(const ServedProject& served) const {
        for (const std::string id : {"alpha", "bravo", "charlie"}) {
            add_padded_skill(served.project() / "skills", id, id, "About " + id);
        }
    }

    const FakeEmbeddingsProcess fake_;
};

TEST_F(ServedReindex, WithoutAProviderBothRoutesSayWhyNothingRan) {
    const ServedProject served;
    add_skills(served);
    // The second request names a skill that does not exist and must get the same answer as the
    // first, so the missing provider matters before the id does. The untyped one calls ask
    // directly, because post would add the JSON content type.
    const testing::ProgramResult run = served.serve({"--enable-write"}, std::string(kPost) + R"(
post all /reindex '{}'
post one /reindex/not-a-skill '{}'
post empty /reindex ''
ask untyped -X POST --data-binary '{}' "$base/api/v1/reindex"
post shape /reindex '{"force":"yes"}'
)");
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");

    for (const std::string name : {"all", "one"}) {
        const Answer answer = served.answer(name);
        EXPECT_EQ(answer.status, 200) << name;
        EXPECT_EQ(answer.body, R"({"success":true,"data":{"reindexed":false,"count":0,)"
                               R"("reason":"no embedding provider configured"},"error":null,"meta":null})")
            << name;
    }
    // Each refusal has its own status: 400 for an empty body, 415 for one not declared as JSON,
    // and 422 for JSON in which force has the wrong type.
    for (const auto& [name, status] : std::vector<std::pair<std::string, int>>{{"empty", 400}, {"untyped", 415},
                                                                                {"shape", 422}}) {
        const Answer refused = served.answer(name);
        EXPECT_EQ(refused.status, status) << name;
        EXPECT_FALSE(refused.body.starts_with("{")) << name << ": " << refused.body;
    }

    // The same project is served again without --enable-write, where the route must be forbidden.
    const testing::ProgramResult read_only = served.serve({}, std::string(kPost) + "post guarded /reindex '{}'\n");
    ASSERT_EQ(read_only.out, "exit=0\n") << read_only.err;
    EXPECT_EQ(served.answer("guarded").status, 403);
}

TEST_F(ServedReindex, ASecondRunWritesNothingNew) {
    const ServedProject served{embedding_manifest(fake_.base_url())};
    add_skills(served);
    const testing::ProgramResult run = served.serve({"--enable-write"}, std::string(kPost) + R"(
post first /reindex '{}'
post second /reindex/alpha '{"skillIds":["alpha"],"force":true}'
)",
                                                    {}, {{"OPENAI_API_KEY", "sk-e2e"}});
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");

    EXPECT_EQ(served.answer("first").body,
              R"({"success":true,"data":{"reindexed":true,"count":3,"reason":null},"error":null,"meta":null})");
    // The count tells how many skills were written, not how many were looked at. It is 0 even
    // though the request names alpha and sets force.
    EXPECT_EQ(data_of(served.answer("second")), (nlohmann::json{{"reindexed", true}, {"count", 0}, {"reason", nullptr}}));
    // All three calls belong to the first run, one per skill, so the second run sent nothing to
    // the endpoint.
    EXPECT_EQ(fake_.calls(), 3u);
}

// A run in which the endpoint failed skills is a failed run on either route, unknown id
// included, in the words the command line uses for the same project.
TEST_F(ServedReindex, WhenTheEndpointFailsSkillsBothRoutesAnswerTheCommandLinesError) {
    struct Case {
        std::string name;
        std::string base_url;
        std::string description;
    };
    // The first case points to a port that was free a moment before, so that connecting fails. The
    // second reaches the fake endpoint, where the marker in the description makes it refuse the
    // request.
    const Case cases[] = {
        {"unreachable", "http://127.0.0.1:" + std::to_string(free_port()) + "/v1", "About it"},
        {"refusing", fake_.base_url(), testing::failure_marker(testing::EmbeddingFailure::Unauthorized)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServedProject served{embedding_manifest(c.base_url)};
        for (const std::string id : {"alpha", "bravo", "charlie"}) {
            add_padded_skill(served.project() / "skills", id, id, c.description);
        }
        testing::Environment env = served.home().environment();
        env["OPENAI_API_KEY"] = "sk-e2e";
        // The command runs first on the same project, and its message becomes the expected text
        // for the server's answers.
        const testing::ProgramResult cli = testing::run_program(
            {.argv = {plumewise_binary(), "index", "rebuild", "--no-progress"}, .env = env, .cwd = served.project()});
        ASSERT_EQ(cli.exit_code, 2) << cli.err;
        ASSERT_TRUE(cli.err.starts_with("Error: Could not index 3 of 3 skills: ")) << cli.err;
        // The time a refused connection took is the one part that may differ between the runs.
        const auto untimed = [](const std::string& text) {
            return std::regex_replace(text, std::regex("after [0-9]+ ms"), "after N ms");
        };
        // Removes the 7 characters of "Error: " from the front and the newline from the end, which
        // leaves size - 7 - 1 = size - 8 characters.
        const std::string line = untimed(cli.err.substr(7, cli.err.size() - 8));

        const testing::ProgramResult run = served.serve({"--enable-write"}, with_verbs(R"(
post_once all /reindex '{}'
post_once one /reindex/alpha '{}'
post_once unknown /reindex/nosuch '{"force":true}'
)"),
                                                        {}, {{"OPENAI_API_KEY", "sk-e2e"}});
        ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");
        // All three answers carry the command's message about 3 of 3 skills, so the route with an
        // id runs over the whole project just as the one without does.
        for (const std::string name : {"all", "one", "unknown"}) {
            const Answer answer = served.answer(name);
            EXPECT_EQ(answer.status, 500) << name;
            EXPECT_EQ(untimed(answer.body), error_body("SERVICE_ERROR", line)) << name;
        }
        // This covers the command as well as the three requests, since they all ran on this
        // project.
        EXPECT_FALSE(fs::exists(served.project() / "skills/.plumewise/index.db")) << "no row was written";
    }
}

TEST_F(ServedReindex, TwoRunsAtOnceBothSucceed) {
    const ServedProject served{embedding_manifest(fake_.base_url())};
    add_skills(served);
    // The ampersand runs each post in a subshell of its own, so the variables that post sets do
    // not clash. The wait names both jobs, so the last request is sent only after both have ended.
    const testing::ProgramResult run = served.serve({"--enable-write"}, std::string(kPost) + R"(
post one /reindex '{}' & one=$!
post two /reindex '{}' & two=$!
wait "$one" "$two"
post after /reindex '{}'
)",
                                                    {}, {{"OPENAI_API_KEY", "sk-e2e"}});
    ASSERT_EQ(run.out, "exit=0\n") << run.err << served.read("stderr");

    // The counts of the two runs are not checked, because how they share the work depends on
    // timing.
    for (const std::string name : {"one", "two"}) {
        const Answer answer = served.answer(name);
        EXPECT_EQ(answer.status, 200) << name << ": " << answer.body;
        EXPECT_EQ(data_of(answer)["reindexed"], true) << name;
    }
    EXPECT_EQ(data_of(served.answer("after"))["count"], 0) << "every skill was indexed by the two runs";
}

}  // namespace
}  // namespace plumewise::e2e
