/*
 * Turns segments into command paths and into the "/"-joined keys the registry uses. from_segments
 * returns a bad segment as a value, while `of` is for fixed paths in code and aborts on one.
 */
#include <cstdio>
#include <cstdlib>

#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::command {

std::string command_path_key(const std::vector<std::string>& segments) { return foundation::text::join(segments, "/"); }

std::variant<CommandPath, InvalidPathSegment> CommandPath::from_segments(std::vector<std::string> segments) {
    // A "/" inside a segment would make keys ambiguous: {"a/b"} and {"a", "b"} would both become
    // "a/b". Empty segments are not refused.
    for (const std::string& segment : segments)
        if (segment.find('/') != std::string::npos) return InvalidPathSegment{segment};
    return CommandPath(std::move(segments));
}

CommandPath CommandPath::of(std::initializer_list<std::string_view> segments) {
    auto path = from_segments(std::vector<std::string>(segments.begin(), segments.end()));
    if (auto* invalid = std::get_if<InvalidPathSegment>(&path)) {
        std::fprintf(stderr, "command path segments must not contain '/': '%s'\n", invalid->segment.c_str());
        std::abort();
    }
    return std::get<CommandPath>(std::move(path));
}

}  // namespace plumewise::framework::command
