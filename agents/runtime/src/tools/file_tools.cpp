/*
 * Implements the tools that read and write text files for the agent. Both resolve the given path
 * against the context first and return early when it is not allowed, so nothing is opened or
 * created for a refused path. Reading checks the whole file as UTF-8 in chunks but returns only a
 * capped beginning; writing creates the parent folders, then replaces the file's content. Failures
 * of the system calls come back as error outputs with the system's message, taken from errno right
 * after the failing step.
 */
#include "plumewise/agents/runtime/tools/file_tools.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <nlohmann/json.hpp>

#include "plumewise/agents/runtime/tools/tool_path.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::tools {

namespace {

namespace fs = std::filesystem;

std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

/// How many leading bytes of `data` end on a character boundary; the rest is an unfinished
/// character (at most three bytes) that the next read completes.
std::size_t complete_prefix(std::string_view data) {
    // Walks back over continuation bytes to the last lead byte and compares the length it
    // announces with the bytes present. Data ending in E2 82 stops at back 2, where E2 announces 3
    // bytes, so those two are held back; with E2 82 AC nothing is.
    for (std::size_t back = 1; back <= 3 && back <= data.size(); ++back) {
        const auto byte = static_cast<unsigned char>(data[data.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? data.size() - back : data.size();
    }
    // Empty data, or three continuation bytes at the end: nothing is held back, and the caller's
    // UTF-8 check judges the bytes.
    return data.size();
}

/// Streams the file, checking that all of it is UTF-8 while keeping only its first `cap` bytes
/// (and the few after them that show where the last whole character ends).
ToolOutput read_text_capped(const ToolPath& path, std::size_t cap) {
    const foundation::files::UniqueFd fd(open_beneath_root(path, O_RDONLY));
    if (!fd) return {"failed to read file: " + system_message(errno), true};
    std::string kept;
    std::string pending;  // an unfinished character, then each new chunk
    std::array<char, 65536> buffer;
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {"failed to read file: " + system_message(errno), true};
        if (got == 0) break;
        pending.append(buffer.data(), static_cast<std::size_t>(got));
        const std::size_t complete = complete_prefix(pending);
        const std::string_view checked(pending.data(), complete);
        // Leaving before the erase keeps the bad bytes in `pending`, so the check after the loop
        // reports them. The same check catches a file that ends in the middle of a character.
        if (!foundation::text::is_valid_utf8(checked)) break;
        // Once `kept` is full, reading goes on just to validate the rest, so memory stays bounded
        // by the cap and one chunk.
        if (kept.size() < cap + 3) kept.append(checked.substr(0, std::min(checked.size(), cap + 3 - kept.size())));
        // `checked` points into `pending`, so this erase must come after its last use.
        pending.erase(0, complete);
    }
    if (!foundation::text::is_valid_utf8(pending)) {
        return {"failed to read file: stream did not contain valid UTF-8", true};
    }
    // With cap 4 and "abc€", byte 4 lies inside the three-byte character, so the cut moves back to
    // 3 and leaves "abc".
    kept.resize(foundation::text::floor_char_boundary(kept, cap));
    return {std::move(kept), false};
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // A write may take only part of the data, so the loop goes on with what remains.
        const ssize_t sent = ::write(fd, data.data(), data.size());
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

ToolOutput write_text(const ToolPath& path, const std::string& content) {
    foundation::files::UniqueFd fd(open_beneath_root(path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
    // The steps short-circuit, so errno belongs to the first that failed. Closing is checked too,
    // as some file systems report a failed write only then. Opening has already truncated the
    // file, so a later failure does not bring the old content back.
    if (!fd || !write_all(fd.get(), content) || !fd.close()) return {"failed to write file: " + system_message(errno), true};
    return {};
}

}  // namespace

chat::ToolDefinition ReadFileTool::definition() const {
    return function_definition("read_file", "Read the contents of a file",
                               {{"path", {{"type", "string"}, {"description", "Absolute or relative file path"}}}}, {"path"});
}

ToolOutput ReadFileTool::execute(nlohmann::json arguments, const ToolContext& context) const {
    const ToolPath path = resolve_tool_path(required_text(arguments, "path"), context);
    if (!path.allowed) return outside_roots(path);
    return read_text_capped(path, context.max_output_bytes);
}

chat::ToolDefinition WriteFileTool::definition() const {
    return function_definition("write_file", "Write content to a file, creating parent directories if needed",
                               {{"path", {{"type", "string"}}}, {"content", {{"type", "string"}}}}, {"path", "content"});
}

ToolOutput WriteFileTool::execute(nlohmann::json arguments, const ToolContext& context) const {
    const std::string given = required_text(arguments, "path");
    const std::string content = required_text(arguments, "content");
    const ToolPath path = resolve_tool_path(given, context);
    if (!path.allowed) return outside_roots(path);
    std::error_code error;
    // Folders that already exist are not an error here.
    fs::create_directories(path.real.parent_path(), error);
    if (error) return {"failed to create parent dirs: " + error.message(), true};
    if (ToolOutput failed = write_text(path, content); failed.is_error) return failed;
    // The size is in bytes, not characters: "é" in UTF-8 counts as 2.
    return {"wrote " + std::to_string(content.size()) + " bytes to " + path.candidate.string(), false};
}

}  // namespace plumewise::agents::runtime::tools
