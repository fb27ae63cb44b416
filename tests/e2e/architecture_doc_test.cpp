// docs/architecture.md as a newcomer follows it: every path of the repository it names, in the
// layout table, the roads through the code and the checklist, is there. A file moved or renamed
// without the document fails here.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/source_tree.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// The text of every `code span` of `markdown`.
std::vector<std::string> code_spans(std::string_view markdown) {
    std::vector<std::string> spans;
    for (std::size_t open = markdown.find('`'); open != std::string_view::npos;) {
        const std::size_t close = markdown.find('`', open + 1);
        if (close == std::string_view::npos) break;
        spans.emplace_back(markdown.substr(open + 1, close - open - 1));
        open = markdown.find('`', close + 1);
    }
    return spans;
}

// The spans that name a path of the tree under `root`: one word whose first part is an entry of
// the root. A placeholder (`cli/src/commands/<group>/`) is checked up to where it starts.
std::vector<std::string> named_paths(std::string_view markdown, const fs::path& root) {
    std::vector<std::string> paths;
    for (const std::string& span : code_spans(markdown)) {
        if (span.empty() || span.find(' ') != std::string::npos) continue;
        const std::string first = span.substr(0, span.find('/'));
        if (first.empty() || first.find_first_of("<{*") != std::string::npos || !fs::exists(root / first)) continue;
        paths.push_back(span.substr(0, span.find_first_of("<{*")));
    }
    return paths;
}

TEST(ArchitectureDoc, NamedPathsAreTheSpansThatStartAtTheRoot) {
    testing::ScratchDir tree;
    tree.write("core/src/a.cpp", "");
    const std::string markdown =
        "`core/src/a.cpp` `core/src/gone.cpp` `cli/x.cpp` `core/src/<folder>/` `skills.lock` `install::install_skill` "
        "`GET /api/v1/skills/{id}` `core/`";
    EXPECT_EQ(named_paths(markdown, tree.path()),
              (std::vector<std::string>{"core/src/a.cpp", "core/src/gone.cpp", "core/src/", "core/"}));
}

TEST(ArchitectureDoc, EveryPathItNamesExists) {
    const fs::path root = testing::source_file("");
    const std::string markdown = testing::read_file(testing::source_file("docs/architecture.md"));
    for (const std::string_view heading : {"\n## Four roads through the code\n", "\n## Adding a command\n"}) {
        EXPECT_NE(markdown.find(heading), std::string::npos) << heading;
    }
    const std::vector<std::string> paths = named_paths(markdown, root);
    EXPECT_GT(paths.size(), 50U);
    for (const std::string& path : paths) EXPECT_TRUE(fs::exists(root / path)) << path << " is named but not there";
}

}  // namespace
}  // namespace plumewise::e2e
