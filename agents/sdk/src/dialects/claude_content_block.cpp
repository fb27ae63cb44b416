/*
 * Turns the JSON content blocks of a Claude message into typed ContentBlock values. read_block
 * picks the block type from "type", reads its members through Members and throws Refusal when a
 * needed one is missing or of the wrong type. It has two callers with different error handling:
 * read_content_blocks lets the Refusal pass up to the message parser, so one bad block refuses the
 * whole message, while parse_content_block catches it and returns a MessageParseError.
 */
#include "claude_members.hpp"

namespace plumewise::agents::sdk::dialects::claude {

namespace {

// Rows must stay in the order of the ServerTool enumerators, counted from 0, because
// server_tool_name uses the enumerator's value as an index here. Reading goes the other way and
// searches by text.
constexpr std::array<std::pair<std::string_view, ServerTool>, 8> kServerTools = {{
    {"advisor", ServerTool::Advisor},
    {"web_search", ServerTool::WebSearch},
    {"web_fetch", ServerTool::WebFetch},
    {"code_execution", ServerTool::CodeExecution},
    {"bash_code_execution", ServerTool::BashCodeExecution},
    {"text_editor_code_execution", ServerTool::TextEditorCodeExecution},
    {"tool_search_tool_regex", ServerTool::ToolSearchToolRegex},
    {"tool_search_tool_bm25", ServerTool::ToolSearchToolBm25},
}};

ServerToolUseBlock read_server_tool_use(const Members& block) {
    ServerToolUseBlock use{.id = block.required_string("id")};
    const std::string name = block.required_string("name");
    std::optional<ServerTool> tool = enum_from_text(kServerTools, name);
    // An unlisted tool name refuses the block instead of skipping it, unlike an unlisted block
    // type.
    if (!tool) block.fail("name (unknown server tool '" + name + "')");
    use.name = *tool;
    use.input = block.required_object("input");
    return use;
}

std::optional<ContentBlock> read_block(const nlohmann::json& object, std::string_view context) {
    const Members block(object, context);
    // On a value that is not an object, find returns end(), so such a block is refused for its
    // "type" too.
    auto type = object.find("type");
    if (type == object.end() || !type->is_string()) block.fail("type");
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "text") return TextBlock{block.required_string("text")};
    if (kind == "thinking") {
        std::string thinking = block.required_string("thinking");
        return ThinkingBlock{std::move(thinking), block.required_string("signature")};
    }
    if (kind == "tool_use") {
        std::string id = block.required_string("id");
        std::string name = block.required_string("name");
        return ToolUseBlock{std::move(id), std::move(name), block.required_object("input")};
    }
    if (kind == "tool_result") {
        std::string id = block.required_string("tool_use_id");
        const nlohmann::json* is_error = member(object, "is_error");
        // Only a real boolean sets the flag; otherwise it stays empty, so "not stated" remains
        // distinct from false.
        return ToolResultBlock{std::move(id), block.optional_value("content"),
                               is_error && is_error->is_boolean() ? std::optional(is_error->get<bool>()) : std::nullopt};
    }
    if (kind == "server_tool_use") return read_server_tool_use(block);
    if (kind == "advisor_tool_result") {
        std::string id = block.required_string("tool_use_id");
        return AdvisorToolResultBlock{std::move(id), block.required_object("content")};
    }
    // An unknown type is no error: read_content_blocks leaves the block out, and
    // parse_content_block reports UnknownMessage.
    return std::nullopt;
}

}  // namespace

// at() throws std::out_of_range for a value beyond the table instead of reading past its end.
std::string_view server_tool_name(ServerTool tool) { return kServerTools.at(static_cast<std::size_t>(tool)).first; }

std::vector<ContentBlock> read_content_blocks(const nlohmann::json& array, std::string_view context) {
    std::vector<ContentBlock> blocks;
    for (const nlohmann::json& element : array) {
        if (!element.is_object()) throw Refusal{std::string(context) + ": content (block not object)"};
        if (std::optional<ContentBlock> block = read_block(element, context)) blocks.push_back(std::move(*block));
    }
    return blocks;
}

std::variant<ContentBlock, UnknownMessage, MessageParseError> parse_content_block(const nlohmann::json& block,
                                                                                  std::string_view context) {
    try {
        if (std::optional<ContentBlock> parsed = read_block(block, context)) return std::move(*parsed);
        return UnknownMessage{};
    } catch (const Refusal& refusal) {
        // The block goes back with the refusal text, so the caller can still inspect what was
        // refused.
        return MessageParseError{refusal.message, block};
    }
}

}  // namespace plumewise::agents::sdk::dialects::claude
