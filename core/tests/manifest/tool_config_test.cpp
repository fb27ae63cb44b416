/*
 * Pins the tool.plumewise table itself: its scalar settings, the manifests map and the
 * repositories list. Text is read through the whole manifest reader, and rewritten shows what a
 * new document made from the result looks like. Unknown keys and tables of other tools are dropped
 * on reading, so they cannot reappear when a new document is written. The last test hands a config
 * straight to the table builder.
 */
#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"

#include "manifest_fixture.hpp"

namespace plumewise::core::manifest {
namespace {

using testing::read_problem;
using testing::rewritten;

TEST(ManifestToolTable, FillsDefaultsAndSkipsUnknownKeys) {
    // An install_depth of 0 is a real value and does not turn into the default 5. An empty
    // repositories array is a present, empty vector, which differs from the nullopt of a missing
    // key.
    const std::pair<const char*, PlumewiseToolConfig> cases[] = {
        {"[tool.plumewise]\n", PlumewiseToolConfig{}},
        {"[tool.plumewise]\ninstall_depth = 0\nskip_transitive = true\nauto_reindex = false\n"
         "[tool.plumewise.managed]\nx = 1\n",
         PlumewiseToolConfig{.install_depth = 0, .skip_transitive = true, .auto_reindex = false}},
        {"[tool.plumewise]\nrepositories = []\n[tool.plumewise.manifests]\nb = \"b.toml\"\na = \"a.toml\"\n",
         PlumewiseToolConfig{.manifests = std::map<std::string, std::filesystem::path>{{"a", "a.toml"}, {"b", "b.toml"}},
                             .repositories = std::vector<RepositoryDefinition>{}}},
    };
    // The left side is still an optional, so a missing plumewise table fails the comparison and is
    // never dereferenced.
    for (const auto& [text, config] : cases) EXPECT_EQ(deserialize_project_manifest(text).tool->plumewise, config) << text;
    // Another tool's table makes the tool section present but leaves plumewise unset.
    EXPECT_EQ(deserialize_project_manifest("[tool.other]\nx = 1\n").tool, ToolSection{});
}

TEST(ManifestToolTable, NewDocumentWritesFieldOrderWithDefaults) {
    // The manifests table goes last because plain keys written after its header would belong to
    // it. In the final row only an empty [tool] header remains, since the other tool's keys were
    // never kept.
    const std::pair<const char*, const char*> cases[] = {
        {"[tool.plumewise]\nskills_directory = \".skills\"\n",
         "[tool.plumewise]\nskills_directory = \".skills\"\ninstall_depth = 5\nskip_transitive = false\n"
         "auto_reindex = true\n"},
        {"[tool.plumewise]\nrepositories = []\n[tool.plumewise.manifests]\nb = \"b.toml\"\na = \"a.toml\"\n",
         "[tool.plumewise]\nrepositories = []\ninstall_depth = 5\nskip_transitive = false\nauto_reindex = true\n\n"
         "[tool.plumewise.manifests]\na = \"a.toml\"\nb = \"b.toml\"\n"},
        {"[tool.other]\nx = 1\n", "[tool]\n"},
    };
    for (const auto& [text, document] : cases) EXPECT_EQ(rewritten(text), document) << text;
}

TEST(ManifestToolTable, RefusalsNameTheRecordOrTheRange) {
    // The depth is an unsigned 32-bit value: 4294967295 would be the last one accepted, so the row
    // uses the next.
    const std::pair<const char*, const char*> cases[] = {
        {"tool = 1\n", "invalid type: integer `1`, expected struct ToolSection"},
        {"[tool]\nplumewise = \"x\"\n", "invalid type: string \"x\", expected struct PlumewiseToolConfig"},
        {"[tool.plumewise]\ninstall_depth = -1\n", "invalid value: integer `-1`, expected an integer from 0 to 4294967295"},
        {"[tool.plumewise]\ninstall_depth = 4294967296\n",
         "invalid value: integer `4294967296`, expected an integer from 0 to 4294967295"},
        {"[tool.plumewise]\nskip_transitive = \"no\"\n", "invalid type: string \"no\", expected a boolean"},
    };
    for (const auto& [text, problem] : cases) EXPECT_EQ(read_problem(text), problem) << text;
}

TEST(ManifestToolTable, WriterRefusesAPathThatIsNotUtf8) {
    // Built in code because valid TOML text cannot carry the lone byte 0xff.
    EXPECT_EQ(test::service_error_kind([] { plumewise_tool_config_table({.skills_directory = "s\xff"}); }), ServiceError::Kind::TomlWrite);
}

}  // namespace
}  // namespace plumewise::core::manifest
