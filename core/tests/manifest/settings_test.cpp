/*
 * Pins the eval, server and embedding tables below tool.plumewise: their defaults, required keys,
 * number ranges and written form. Most tests start from manifest text, pick the parsed config out
 * with tool_of and compare it whole, then compare the text that rewritten gives back. Defaults are
 * filled in while reading and therefore show up in the rewritten text, whereas optional values
 * without a default stay out of it.
 */
#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"

#include "manifest_fixture.hpp"

namespace plumewise::core::manifest {
namespace {

using testing::read_problem;
using testing::rewritten;

// Returns a reference into the manifest and requires both optionals to be set. Callers that pass a
// temporary manifest must copy what they need in the same expression, as the tests below do.
const PlumewiseToolConfig& tool_of(const ProjectManifest& manifest) { return *manifest.tool->plumewise; }

TEST(ManifestSettings, EvalFillsDefaultsAndWritesThemInFieldOrder) {
    const std::string text = "[tool.plumewise.eval]\nprompts = \"evals/prompts.csv\"\n";
    const EvalConfigToml eval = *tool_of(deserialize_project_manifest(text)).eval;
    // The values follow field order: 900 seconds, 1 trial, no parallel limit, threshold 1.0,
    // fail_on_missing_agent true. The two nullopt fields, checks and parallel, are the ones
    // missing from the text expected below.
    EXPECT_EQ(eval, (EvalConfigToml{"evals/prompts.csv", std::nullopt, 900, 1, std::nullopt, 1.0, true}));
    EXPECT_EQ(rewritten(text),
              "[tool.plumewise]\ninstall_depth = 5\nskip_transitive = false\nauto_reindex = true\n\n"
              "[tool.plumewise.eval]\nprompts = \"evals/prompts.csv\"\ntimeout_seconds = 900\n"
              "trials_per_case = 1\npass_threshold = 1.0\nfail_on_missing_agent = true\n");

    const EvalConfigToml full = *tool_of(deserialize_project_manifest(
                                             "[tool.plumewise.eval]\nprompts = \"p\"\nchecks = \"c.toml\"\n"
                                             "pass_threshold = 1\ntrials_per_case = 0\nparallel = 4\nx = 1\n"))
                                     .eval;
    // The integer 1 for pass_threshold is accepted and becomes 1.0. A trial count of 0 is kept as
    // given and not replaced by the default 1, and the unknown key x is skipped.
    EXPECT_EQ(full, (EvalConfigToml{"p", "c.toml", 900, 0, 4u, 1.0, true}));
}

TEST(ManifestSettings, ServerAndEmbeddingReadAndWriteBack) {
    const std::string text =
        "[tool.plumewise.server]\n[tool.plumewise.embedding]\nopenai_base_url = \"http://e\"\n"
        "embedding_model = \"m\"\nindex_path = \"idx.db\"\n";
    const PlumewiseToolConfig tool = tool_of(deserialize_project_manifest(text));
    // An empty server table is enough to make the section present, with each field at its default.
    EXPECT_EQ(tool.server, HttpServerConfigToml{});
    EXPECT_EQ(tool.server->allowed_headers, (std::vector<std::string>{"Content-Type", "Authorization"}));
    EXPECT_EQ(tool.embedding, (EmbeddingConfigToml{"http://e", "m", "idx.db"}));
    // Embedding is written before server although the input has them the other way round. The
    // default headers become explicit text, so a later read no longer depends on the default.
    EXPECT_EQ(rewritten(text),
              "[tool.plumewise]\ninstall_depth = 5\nskip_transitive = false\nauto_reindex = true\n\n"
              "[tool.plumewise.embedding]\nopenai_base_url = \"http://e\"\nembedding_model = \"m\"\n"
              "index_path = \"idx.db\"\n\n"
              "[tool.plumewise.server]\nallowed_origins = []\nallowed_headers = [\n"
              "    \"Content-Type\",\n    \"Authorization\",\n]\n");
    // An explicit empty list means no headers. It must not be mistaken for a missing key, which
    // would bring the two defaults back.
    EXPECT_TRUE(tool_of(deserialize_project_manifest("[tool.plumewise.server]\nallowed_headers = []\n"))
                    .server->allowed_headers.empty());
}

TEST(ManifestSettings, RefusalsNameTheRecordOrTheKey) {
    // The upper bounds show the widths: timeout_seconds takes an unsigned 64-bit value, parallel
    // an unsigned 32-bit one, so 4294967296 is one too many for parallel.
    const std::pair<const char*, const char*> cases[] = {
        {"[tool.plumewise.eval]\nchecks = \"c\"\n", "missing field `prompts`"},
        {"[tool.plumewise.embedding]\nindex_path = \"i\"\n", "missing field `openai_base_url`"},
        {"[tool.plumewise]\neval = \"x\"\n", "invalid type: string \"x\", expected struct EvalConfigToml"},
        {"[tool.plumewise]\nserver = 1\n", "invalid type: integer `1`, expected struct HttpServerConfigToml"},
        {"[tool.plumewise]\nembedding = true\n", "invalid type: boolean `true`, expected struct EmbeddingConfigToml"},
        {"[tool.plumewise.eval]\nprompts = \"p\"\ntimeout_seconds = -1\n",
         "invalid value: integer `-1`, expected an integer from 0 to 18446744073709551615"},
        {"[tool.plumewise.eval]\nprompts = \"p\"\nparallel = 4294967296\n",
         "invalid value: integer `4294967296`, expected an integer from 0 to 4294967295"},
        {"[tool.plumewise.server]\nallowed_origins = [1]\n", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& [text, problem] : cases) EXPECT_EQ(read_problem(text), problem) << text;
}

TEST(ManifestSettings, WritersRefuseAPathThatIsNotUtf8) {
    // The table builders are called directly because the refusal happens while the path is turned
    // into TOML text, before a document exists. Neither 0xff nor 0xfe can occur in UTF-8.
    EXPECT_EQ(test::service_error_kind([] { eval_config_table({"p\xff"}); }), ServiceError::Kind::TomlWrite);
    EXPECT_EQ(test::service_error_kind([] { embedding_config_table({"u", "m", "i\xfe"}); }), ServiceError::Kind::TomlWrite);
}

}  // namespace
}  // namespace plumewise::core::manifest
