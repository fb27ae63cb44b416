/*
 * Keeps the fixed table of agents that the MCP commands know and turns it into text for people.
 * The list handler prints the formatted table one line at a time, while other code reads the raw
 * rows or the joined key list, for instance to check an agent key and name the accepted ones. A
 * row added to the array reaches all of these at once.
 */
#include "plumewise/framework/mcp/mcp_agent_targets.hpp"

#include <array>

#include "plumewise/framework/command/run_context.hpp"

namespace plumewise::framework::mcp {

namespace {

// Row order is also output order, in the table and in the key list. The paths are display text,
// and one of them is a phrase rather than a path.
constexpr std::array kTargets{
    McpAgentTarget{"cursor", "Cursor", ".cursor/mcp.json", "~/.cursor/mcp.json"},
    McpAgentTarget{"claude", "Claude Code", ".mcp.json", "~/.claude.json"},
    McpAgentTarget{"gemini", "Gemini CLI", ".gemini/settings.json", "~/.gemini/settings.json"},
    McpAgentTarget{"copilot", "VS Code / Copilot MCP", ".vscode/mcp.json",
                   "Code/User/mcp.json under OS app config (see docs)"},
    McpAgentTarget{"opencode", "OpenCode", "opencode.json", "~/.config/opencode/opencode.json (XDG)"},
    McpAgentTarget{"codex", "Codex CLI", ".codex/config.toml", "~/.codex/config.toml"},
};

// The table is ASCII, so bytes are characters.
std::string padded_bytes(std::string_view text, std::size_t width) {
    // Text wider than the column is kept whole, so it pushes the later columns right instead of
    // being cut. A 6-byte key in a 15-byte column gets 9 spaces.
    std::string line(text);
    if (line.size() < width) line.append(width - line.size(), ' ');
    return line;
}

std::string table_line(std::string_view key, std::string_view name, std::string_view project, std::string_view global) {
    // With one space between columns they start at bytes 0, 16, 42 and 88. The last one is not
    // padded, so lines carry no trailing fill.
    return padded_bytes(key, 15) + " " + padded_bytes(name, 25) + " " + padded_bytes(project, 45) + " " + std::string(global);
}

class McpListHandler final : public command::CommandHandler {
public:
    void run(spec::ValidatedArgs, command::RunContext& context) override {
        for (const std::string& line : mcp_agents_table()) context.print_line(line);
    }
};

}  // namespace

// The span points into a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const McpAgentTarget> mcp_agent_targets() { return kTargets; }

std::string supported_agent_keys() {
    std::string keys;
    for (const McpAgentTarget& target : kTargets) keys += (keys.empty() ? "" : ", ") + std::string(target.key);
    return keys;
}

std::vector<std::string> mcp_agents_table() {
    std::vector<std::string> lines{table_line("AGENT", "NAME", "PROJECT PATH", "GLOBAL PATH")};
    for (const McpAgentTarget& target : kTargets)
        lines.push_back(table_line(target.key, target.display_name, target.project_path, target.global_path));
    return lines;
}

std::shared_ptr<command::CommandHandler> mcp_list_handler() { return std::make_shared<McpListHandler>(); }

}  // namespace plumewise::framework::mcp
