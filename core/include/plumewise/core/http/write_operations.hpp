#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace plumewise::core::http {

/// One state-changing operation: the command that performs it, when one does. Served read-only,
/// the HTTP service refuses its routes and the MCP server hides its command's tool.
struct WriteOperation {
    std::string_view id;
    std::vector<std::string_view> command_path;  ///< empty for the manifest-only operations
};

/// The state-changing operations, in their fixed order: the 32 with a command first, then the two
/// manifest-only ones.
std::span<const WriteOperation> write_operations();

}  // namespace plumewise::core::http
