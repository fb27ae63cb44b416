#pragma once

// read_file and write_file: the two tools the allowed roots confine. The shell and git tools
// are not confined by them.

#include "plumewise/agents/runtime/tools/tool.hpp"

namespace plumewise::agents::runtime::tools {

/// The file as UTF-8 text, cut at the last character boundary at or before the output cap.
class ReadFileTool : public Tool {
public:
    std::string_view name() const override { return "read_file"; }
    chat::ToolDefinition definition() const override;
    ToolOutput execute(nlohmann::json arguments, const ToolContext& context) const override;
};

/// Writes the whole file, creating its parent folders; the last component is never followed.
class WriteFileTool : public Tool {
public:
    std::string_view name() const override { return "write_file"; }
    chat::ToolDefinition definition() const override;
    ToolOutput execute(nlohmann::json arguments, const ToolContext& context) const override;
};

}  // namespace plumewise::agents::runtime::tools
