// Text from skills reaches the terminal as text: control characters in a name or description are
// written as escapes in the text, table, grid and XML forms, a folded description stays on its
// row, and the document `skill read` prints stays byte for byte. A registry's index line that does
// not parse has its control characters escaped in the warning.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/testing/http_server.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// A colour, a title sequence ended by BEL, a carriage return and a C1 CSI.
const std::string kPainted =
    "---\nname: painted\ndescription: \"Red \\e[31malert\\e[0m \\e]0;owned\\a done\\r over \\x9b2J\"\n"
    "metadata:\n  version: 1.0.0\n---\n# Painted \x1b[1mbold\x1b[0m\n";
const std::string kFolded =
    "---\nname: folded\ndescription: >\n  Fill and merge\n  PDF alert forms\nmetadata:\n  version: 2.0.0\n---\n# Folded\n";

// The first raw control character a terminal would act on, or none.
std::optional<std::size_t> raw_control(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) return at;
        if (byte == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[at + 1]) <= 0x9f) {
            return at;
        }
    }
    return std::nullopt;
}

class OutsideTextTest : public ::testing::Test {
protected:
    OutsideTextTest() {
        write_text(root_ / "skill-project.toml", kProjectManifest);
        write_text(root_ / "skills/painted/SKILL.md", kPainted);
        write_text(root_ / "skills/folded/SKILL.md", kFolded);
        write_text(root_ / "skills/folded/references/forms.md", "# Forms\n");
    }
    testing::ProgramResult run(std::vector<std::string> args) const { return run_plumewise(home_, std::move(args), root_); }

    testing::ScratchHome home_;
    fs::path root_ = home_.home() / "project";
};

TEST_F(OutsideTextTest, ControlCharactersAreEscapedInEveryTextForm) {
    const std::vector<std::vector<std::string>> commands = {
        {"skill", "list"},
        {"skill", "list", "--format", "grid"},
        {"skill", "list", "--format", "xml"},
        {"skill", "search", "--local", "alert"},
        {"skill", "search", "--local", "alert", "--format", "grid"},
        {"skill", "search", "--local", "alert", "--format", "xml"},
        {"skill", "read", "painted", "--meta"},
        {"skill", "read", "painted", "--meta", "--format", "grid"},
        {"skill", "read", "painted", "--meta", "--format", "xml"},
    };
    for (const std::vector<std::string>& command : commands) {
        const auto result = run(command);
        const std::string shown = command.at(1) + " " + command.back();
        ASSERT_EQ(result.exit_code, 0) << shown << "\n" << result.err;
        EXPECT_EQ(raw_control(result.out), std::nullopt) << shown << "\n" << result.out;
        // The search table cuts a long description; the list's grid shows no descriptions.
        const bool whole = command.at(1) != "search" || command.back() != "alert";
        const std::string escaped = whole ? "Red \\u001b[31malert\\u001b[0m \\u001b]0;owned\\u0007 done\\u000d over \\u009b2J"
                                          : "Red \\u001b[31malert\\u001b[0m";
        if (command.back() != "grid" || command.at(1) == "search") {
            EXPECT_NE(result.out.find(escaped), std::string::npos) << shown << "\n" << result.out;
        }
    }
    // The document itself is the skill's own text.
    EXPECT_NE(run({"skill", "read", "painted"}).out.find("# Painted \x1b[1mbold\x1b[0m\n"), std::string::npos);
}

// A folded description ends in a line feed: the row's other cells stay on its line.
TEST_F(OutsideTextTest, AFoldedDescriptionStaysOnItsRow) {
    const auto listed = run({"skill", "list"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("\nfolded   folded   Fill and merge PDF alert forms"), std::string::npos) << listed.out;
    for (const std::string line : {"folded ", "painted "}) {
        const std::size_t at = listed.out.find("\n" + line);
        ASSERT_NE(at, std::string::npos) << listed.out;
        const std::string row = listed.out.substr(at + 1, listed.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(row.find("extraneous"), std::string::npos) << row;
    }

    const auto searched = run({"skill", "search", "--local", "PDF"});
    ASSERT_EQ(searched.exit_code, 0) << searched.err;
    EXPECT_NE(searched.out.find("| folded | folded | Fill and merge PDF alert forms | local  |"), std::string::npos)
        << searched.out;
    const auto grid = run({"skill", "search", "--local", "PDF", "--format", "grid"});
    EXPECT_NE(grid.out.find("  - folded: Fill and merge PDF alert forms (local)"), std::string::npos) << grid.out;

    const auto json = run({"skill", "list", "--json"});
    EXPECT_NE(json.out.find("\"Fill and merge PDF alert forms\\n\""), std::string::npos) << json.out;
}

// The registry's bytes, a key of the line among them, never reach the terminal raw.
TEST_F(OutsideTextTest, AnIndexLineThatDoesNotParseIsEscapedInItsWarning) {
    testing::TestHttpServer registry;
    const std::vector<std::string> lines = {
        "{\"name\":\"x\",\"vers\":\"1.0.0\x1b]0;owned\x07\x1b[2J\"",
        R"({"name":"x","\u001b[31m":1,"\u001b[31m":2})",
    };
    std::string index;
    for (const std::string& line : lines) index += line + "\n";
    registry.routes().Get("/index/x", [index](const httplib::Request&, httplib::Response& response) {
        response.set_content(index, "text/plain");
    });
    registry.start();
    write_text(root_ / "skill-project.toml", kProjectManifest + "\n[[tool.plumewise.repositories]]\nname = \"default\"\n"
                                             "type = \"http-registry\"\nindex_url = \"" + registry.url("/index") +
                                             "\"\npriority = 0\n\n[dependencies]\nx = \"1.0.0\"\n");

    const auto installed = run({"project", "install", "--no-reindex"});
    EXPECT_NE(installed.exit_code, 0) << installed.out;
    EXPECT_EQ(raw_control(installed.err), std::nullopt) << installed.err;
    EXPECT_NE(installed.err.find(R"((line: {"name":"x","vers":"1.0.0\u{1b}]0;owned\u{7}\u{1b}[2J"))"), std::string::npos)
        << installed.err;
    EXPECT_NE(installed.err.find("duplicate field `\\u{1b}[31m`"), std::string::npos) << installed.err;
}

}  // namespace
}  // namespace plumewise::e2e
