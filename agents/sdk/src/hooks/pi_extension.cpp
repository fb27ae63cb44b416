#include "plumewise/agents/sdk/hooks/pi_extension.hpp"

#include <nlohmann/json.hpp>

namespace plumewise::agents::sdk::hooks {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader =
    "//\n"
    "// Runs a program when a Pi session starts, is new or is resumed, and shows\n"
    "// what it prints to the user as a notice. tarnex replaces or removes this file\n"
    "// as a whole; edits are lost.\n"
    "\n";

constexpr std::string_view kBody =
    "const REASONS = [\"startup\", \"new\", \"resume\"];\n"
    "\n"
    "export default function (pi: any) {\n"
    "  pi.on(\"session_start\", async (event: any, ctx: any) => {\n"
    "    if (!REASONS.includes(event?.reason)) return;\n"
    "    try {\n"
    "      const result = await pi.exec(PROGRAM, ARGS, { timeout: 10000 });\n"
    "      const notice = String(result?.stdout ?? \"\").trim();\n"
    "      if (notice && ctx?.hasUI) ctx.ui.notify(notice, \"warning\");\n"
    "    } catch {\n"
    "      // A missing or failing program never breaks the session.\n"
    "    }\n"
    "  });\n"
    "}\n";

}  // namespace

fs::path pi_extension_file_path(const fs::path& folder, std::string_view id) {
    return folder / (std::string(id) + ".ts");
}

std::string generated_marker_line(std::string_view id) {
    return "// tarnex session hook " + std::string(id) + "; generated, do not edit";
}

bool has_generated_marker_line(std::string_view content, std::string_view id) {
    std::string_view first = content.substr(0, content.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    return first == generated_marker_line(id);
}

std::string json_quote_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string pi_extension_content(std::string_view id, std::span<const std::string> argv) {
    std::string arguments;
    for (std::size_t i = 1; i < argv.size(); ++i) arguments += (i > 1 ? ", " : "") + json_quote_string(argv[i]);
    std::string content = generated_marker_line(id) + "\n";
    content += kHeader;
    content += "const PROGRAM = " + json_quote_string(argv.empty() ? std::string() : argv.front()) + ";\n";
    content += "const ARGS = [" + arguments + "];\n";
    content += kBody;
    return content;
}

}  // namespace plumewise::agents::sdk::hooks
