// docs/architecture.md as a newcomer follows it: every path of the repository it names, in the
// layout table, the roads through the code and the checklist, is there, and every function or type
// a road names is defined in the file the road gives for it. A file or function moved or renamed
// without the document fails here.

#include <gtest/gtest.h>

#include <cctype>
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

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// A span that reads as a C++ name, plain or qualified (`snapshot`, `GitStorage::clone_with_retry`).
bool is_code_name(std::string_view span) {
    if (span.empty() || std::isdigit(static_cast<unsigned char>(span.front())) != 0) return false;
    for (std::size_t at = 0; at < span.size(); ++at) {
        if (is_name_char(span[at])) continue;
        if (span.substr(at, 2) != "::" || at + 2 >= span.size()) return false;
        ++at;
    }
    return span.front() != ':';
}

bool is_source_path(std::string_view span) {
    return span.find('/') != std::string_view::npos && (span.ends_with(".cpp") || span.ends_with(".hpp"));
}

// Whether the name at `at` of `text` opens a function's definition: its parameter list is followed,
// past qualifiers and a trailing return type, by a body or a constructor's initialisers.
bool opens_definition(std::string_view text, std::size_t at) {
    std::size_t depth = 0;
    for (; at < text.size(); ++at) {
        if (text[at] == '(') ++depth;
        if (text[at] == ')' && --depth == 0) break;
    }
    for (++at; at < text.size();) {
        if (std::isspace(static_cast<unsigned char>(text[at])) != 0 || text[at] == '&') {
            ++at;
            continue;
        }
        const std::string_view rest = text.substr(at);
        bool skipped = false;
        for (const std::string_view word : {"const", "noexcept", "override", "final", "mutable"}) {
            if (rest.starts_with(word) && !is_name_char(rest.size() > word.size() ? rest[word.size()] : ' ')) {
                at += word.size();
                skipped = true;
                break;
            }
        }
        if (skipped) continue;
        if (rest.starts_with("->")) {
            at = text.find_first_of("{;", at);
            continue;
        }
        return rest.starts_with("{") || (rest.starts_with(":") && !rest.starts_with("::"));
    }
    return false;
}

// Whether `source` defines `name`: a type by its class or a member defined out of it, a function by
// a parameter list that opens a body, not a call.
bool defines(std::string_view source, std::string_view name) {
    const bool type = name.find("::") == std::string_view::npos && std::isupper(static_cast<unsigned char>(name.front())) != 0;
    if (type) {
        const std::string plain(name);
        return source.find("class " + plain) != std::string_view::npos ||
               source.find("struct " + plain) != std::string_view::npos ||
               source.find(plain + "::") != std::string_view::npos;
    }
    for (std::size_t at = source.find(name); at != std::string_view::npos; at = source.find(name, at + 1)) {
        const char before = at == 0 ? ' ' : source[at - 1];
        if (is_name_char(before) || before == '.' || before == '>') continue;
        if (name.find("::") == std::string_view::npos && before == ':' && at >= 2 && source[at - 2] == ':' &&
            at >= 3 && !is_name_char(source[at - 3]))
            continue;
        std::size_t open = at + name.size();
        while (open < source.size() && source[open] == ' ') ++open;
        if (open < source.size() && source[open] == '(' && opens_definition(source, open)) return true;
    }
    return false;
}

// The complaints about the names the roads of `markdown` give: each name of a step is to be defined
// in the source file that the step named last before it, below `root`.
std::vector<std::string> misplaced_road_names(std::string_view markdown, const fs::path& root) {
    std::vector<std::string> complaints;
    const std::size_t roads = markdown.find("\n## Four roads through the code\n");
    if (roads == std::string_view::npos) return {"no roads"};
    const std::size_t end = markdown.find("\n## ", roads + 1);
    std::string_view section = markdown.substr(roads, end == std::string_view::npos ? std::string_view::npos : end - roads);
    for (std::size_t line_start = 0; line_start < section.size();) {
        std::size_t line_end = section.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = section.size();
        const std::string_view line = section.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        if (line.empty() || std::isdigit(static_cast<unsigned char>(line.front())) == 0) continue;
        std::string file;
        for (const std::string& span : code_spans(line)) {
            if (is_source_path(span)) {
                file = span;
            } else if (is_code_name(span)) {
                if (file.empty()) {
                    complaints.push_back("`" + span + "` is named before any file in step " +
                                         std::string(line.substr(0, line.find('.'))));
                } else if (!fs::exists(root / file) || !defines(testing::read_file(root / file), span)) {
                    complaints.push_back("`" + span + "` is not defined in " + file);
                }
            }
        }
    }
    return complaints;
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

TEST(ArchitectureDoc, RoadNamesAreCheckedAgainstTheFileNamedBeforeThem) {
    testing::ScratchDir tree;
    tree.write("src/a.cpp",
               "// kept() is told here\nint kept(int x) const {\n  return other(x) + obj.member(1);\n}\n"
               "Store::Store(int x) : x_(x) {}\nauto Store::size() const -> int { return 1; }\n"
               "class Widget {};\n");
    tree.write("src/b.hpp", "void helper();\n");
    const std::string markdown =
        "# Doc\n\n## Four roads through the code\n\n### A road\n\n"
        "1. `src/a.cpp` `kept` calls `other` and `member`; `Store::Store`, `Store::size`, `Widget`.\n"
        "2. `renamed` first, then `src/b.hpp` `helper`, and `src/gone.cpp` `kept`.\n"
        "3. `src/a.cpp` `Store::size` again, not `tools/call`, `GET /api/v1/x` or `--global`.\n\n"
        "## Adding a command\n\n1. `src/a.cpp` `not_checked_here`\n";
    EXPECT_EQ(misplaced_road_names(markdown, tree.path()),
              (std::vector<std::string>{"`other` is not defined in src/a.cpp", "`member` is not defined in src/a.cpp",
                                        "`renamed` is named before any file in step 2",
                                        "`helper` is not defined in src/b.hpp", "`kept` is not defined in src/gone.cpp"}));
}

TEST(ArchitectureDoc, EveryNameARoadGivesIsDefinedWhereTheRoadSays) {
    const fs::path root = testing::source_file("");
    const std::string markdown = testing::read_file(testing::source_file("docs/architecture.md"));
    EXPECT_EQ(misplaced_road_names(markdown, root), std::vector<std::string>{});
}

}  // namespace
}  // namespace plumewise::e2e
