#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "plumewise/framework/mcp/protocol_session.hpp"

namespace plumewise::framework::mcp {

/// The longest message line read from standard input; longer ones are refused and skipped.
inline constexpr std::size_t kMaxStdioLineBytes = 4 * 1024 * 1024;

/// Serves `session` over one JSON message per line: each line of `in` (a trailing carriage return
/// dropped, empty lines skipped) is one message, each answer one compact line on `out`, flushed
/// at once. Tool calls run one after the other, in arrival order, beside the other requests; a
/// call the client cancels (`notifications/cancelled`) is not answered, and the next one begins
/// at once. At the end of input it waits for the calls in flight and returns why the session
/// ended. Throws
/// McpError Serve "MCP_STDIO_IO_ERROR: failed to read standard input" when reading fails.
std::string serve_stdio(McpSession& session, std::istream& in, std::ostream& out,
                        std::size_t max_line_bytes = kMaxStdioLineBytes);

}  // namespace plumewise::framework::mcp
