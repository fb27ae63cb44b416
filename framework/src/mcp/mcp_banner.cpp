/*
 * Builds the start-up notice of an MCP server and writes it either as a drawn box or as one line
 * of JSON. The tool set is reduced to sorted rows of name and short description, the rows are
 * joined with transport details in an info value, and hidden tools can then be removed before
 * printing. Whether that info value holds a URL decides everything about the transport: with one
 * the server counts as HTTP, without one as stdio, and this also picks the output stream.
 */
#include "plumewise/framework/mcp/mcp_banner.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "plumewise/framework/mcp/mcp_output_mode.hpp"
#include "plumewise/framework/mcp/tool_records.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::mcp {

namespace {

// Counted in characters, not bytes, and the limit includes the ellipsis that marks a cut.
constexpr std::size_t kDescriptionLimit = 60;
constexpr std::string_view kTitle = "MCP server running";
constexpr std::size_t kMinimumWidth = 58;

struct BoxCharacters {
    std::string_view top_left, top_right, bottom_left, bottom_right, horizontal, bullet, dash;
};

constexpr BoxCharacters kUnicodeBox{"\u250C", "\u2510", "\u2514", "\u2518", "\u2500", "\u2022", "\u2014"};
constexpr BoxCharacters kAsciiBox{"+", "+", "+", "+", "-", "*", "-"};

using foundation::text::pad_to_characters;

// Takes a string piece rather than a char because the Unicode box characters take several bytes
// each.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Returns the lines without indent or frame, which banner_box adds. Empty strings stand for blank
// lines, so the result starts with one and has one on each side of the tool section.
std::vector<std::string> content_lines(const McpBannerInfo& info, const BoxCharacters& box) {
    std::vector<std::string> lines{""};
    if (info.url) {
        // The labels are padded to 9 characters, the length of "transport", so that both values
        // start in the same column.
        lines.push_back(pad_to_characters("URL", 9) + "  " + *info.url +
                        (info.reachable_on_all_interfaces ? "  (reachable on all interfaces)" : ""));
        lines.push_back(pad_to_characters("transport", 9) + "  http (Streamable HTTP)");
    } else {
        lines.push_back(pad_to_characters("transport", 9) + "  stdio (stdin/stdout JSON-RPC)");
    }
    lines.push_back("");
    if (info.rows.empty()) {
        lines.push_back("Tools (0)  " + std::string(box.dash) + " no tools registered");
    } else {
        lines.push_back("Tools (" + std::to_string(info.rows.size()) + ")");
        std::size_t name_width = 0;
        // The widest name is found first, in characters, so that the descriptions line up. A row
        // without a description prints its bare name, with no padding after it.
        for (const McpBannerRow& row : info.rows) name_width = std::max(name_width, foundation::text::count_characters(row.name));
        for (const McpBannerRow& row : info.rows) {
            std::string line = "  " + std::string(box.bullet) + " ";
            line += row.description ? pad_to_characters(row.name, name_width) + "  " + *row.description : row.name;
            lines.push_back(std::move(line));
        }
    }
    lines.push_back("");
    lines.push_back(info.url ? "Press Ctrl-C to stop."
                             : "(reading JSON-RPC on stdin " + std::string(box.dash) + " banner on stderr)");
    return lines;
}

// The url key is present for HTTP only. Descriptions are left out, so tools is a plain array of
// names, and an empty array when there are no rows.
std::string json_event(const McpBannerInfo& info) {
    nlohmann::json tools = nlohmann::json::array();
    for (const McpBannerRow& row : info.rows) tools.push_back(row.name);
    nlohmann::json event = {{"event", "mcp_started"}, {"tools", std::move(tools)}, {"transport", info.url ? "http" : "stdio"}};
    if (info.url) event["url"] = *info.url;
    // An indent of -1 keeps the event on one line. The replace handler substitutes bytes that are
    // not valid UTF-8, where the default handler would throw and stop the server from starting.
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Standard error for a stdio server, standard output for an HTTP one; write errors are ignored.
void print_banner_text(bool stdio, const std::string& text) {
    std::FILE* stream = stdio ? stderr : stdout;
    std::fputs(text.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

// Yields nothing for text that is empty or only white space, which makes the row print its name
// alone.
std::optional<std::string> banner_description(std::string_view description) {
    const std::string_view trimmed = foundation::text::trim_unicode_white_space(description);
    if (trimmed.empty()) return std::nullopt;
    if (foundation::text::count_characters(trimmed) <= kDescriptionLimit) return std::string(trimmed);
    // One character is reserved for the ellipsis: a description of 61 characters keeps its first
    // 59 and ends up exactly 60 long.
    return std::string(foundation::text::leading_characters(trimmed, kDescriptionLimit - 1)) + "\u2026";
}

std::vector<McpBannerRow> banner_rows(const McpToolSet& tools) {
    std::vector<McpBannerRow> rows;
    for (const ListedTool& tool : collect_static_tools(tools.static_tools()))
        rows.push_back(McpBannerRow{.name = tool.name, .description = banner_description(tool.description)});
    // Rows are ordered by the bytes of their names. The stable sort leaves equal names in the
    // order the tool set listed them.
    std::stable_sort(rows.begin(), rows.end(), [](const McpBannerRow& a, const McpBannerRow& b) { return a.name < b.name; });
    return rows;
}

McpBannerInfo banner_info_for_stdio(const McpToolSet& tools) { return McpBannerInfo{.rows = banner_rows(tools)}; }

// Takes the port as a number so that the caller can pass the one really bound. Only the two exact
// wildcard spellings set the all-interfaces note.
McpBannerInfo banner_info_for_http(std::string_view host, std::uint16_t port, std::string_view path,
                                   const McpToolSet& tools) {
    return McpBannerInfo{.rows = banner_rows(tools),
                         .url = "http://" + std::string(host) + ":" + std::to_string(port) + std::string(path),
                         .reachable_on_all_interfaces = host == "0.0.0.0" || host == "::"};
}

// Works on its own copy of the info. Since the banner counts rows, the tool count shown drops
// along with the names.
McpBannerInfo remove_hidden_rows(McpBannerInfo info, const std::set<std::string, std::less<>>& hidden) {
    std::erase_if(info.rows, [&](const McpBannerRow& row) { return hidden.contains(row.name); });
    return info;
}

// The environment and terminal checks are held as callables, so a caller can supply others in
// place of the process's own.
BannerTerminal BannerTerminal::system() {
    return BannerTerminal{.environment = process_environment,
                          .is_terminal = [](bool standard_error) {
                              return ::isatty(standard_error ? STDERR_FILENO : STDOUT_FILENO) == 1;
                          }};
}

std::string banner_box(const McpBannerInfo& info, bool unicode) {
    const BoxCharacters& box = unicode ? kUnicodeBox : kAsciiBox;
    const std::vector<std::string> lines = content_lines(info, box);
    // The title needs 6 characters around it: two corners, one line piece, two spaces and at least
    // one more line piece. Content lines need 4, two on each side, so a 70-character line makes
    // the box 74 wide.
    std::size_t width = std::max(kMinimumWidth, foundation::text::count_characters(kTitle) + 6);
    for (const std::string& line : lines) width = std::max(width, foundation::text::count_characters(line) + 4);

    // The fixed parts take 23 characters: 18 for the title and 5 for corners, spaces and the first
    // line piece. At the minimum width of 58 the fill is 35. Changing the title means changing
    // this number, or the top and bottom edges no longer match.
    std::string text = std::string(box.top_left) + std::string(box.horizontal) + " " + std::string(kTitle) + " " +
                       repeated(box.horizontal, width - 23) + std::string(box.top_right) + "\n";
    // The sides of the box stay open: lines get a two-space indent but no vertical border, and
    // blank lines get no spaces at all.
    for (const std::string& line : lines) text += line.empty() ? "\n" : "  " + line + "\n";
    return text + std::string(box.bottom_left) + repeated(box.horizontal, width - 2) + std::string(box.bottom_right);
}

void mcp_banner(const McpBannerInfo& info, bool quiet, bool json, const BannerTerminal& terminal) {
    // Quiet is tested first and so wins over JSON.
    if (quiet) return;
    const bool stdio = !info.url.has_value();
    if (json) {
        print_banner_text(stdio, json_event(info));
        return;
    }
    const bool no_color = terminal.environment("NO_COLOR").has_value();
    const bool force_color = terminal.environment("FORCE_COLOR").has_value();
    // NO_COLOR beats FORCE_COLOR, and either one counts by being present, whatever its value. Only
    // when neither is set does the terminal decide, and it is asked about the same stream the
    // banner goes to.
    const bool unicode = !no_color && (force_color || terminal.is_terminal(stdio));
    print_banner_text(stdio, banner_box(info, unicode));
}

}  // namespace plumewise::framework::mcp
