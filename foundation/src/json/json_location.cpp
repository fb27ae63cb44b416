// Where in its text a refused value lies. Typed reads run on the finished document, which keeps
// no positions, so a failure is placed by finding the value's path in the document and parsing
// the text once more to the end of that path. Only failures pay for it.

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/json/bounded_json.hpp"
#include "json/json_path.hpp"

namespace plumewise::foundation::json {

namespace {

using Json = nlohmann::json;

bool find_path(const Json& node, const Json* target, JsonPath& path) {
    if (&node == target) return true;
    if (node.is_object()) {
        for (const auto& [key, child] : node.items()) {
            path.emplace_back(key);
            if (find_path(child, target, path)) return true;
            path.pop_back();
        }
    } else if (node.is_array()) {
        for (std::size_t i = 0; i < node.size(); ++i) {
            path.emplace_back(i);
            if (find_path(node[i], target, path)) return true;
            path.pop_back();
        }
    }
    return false;
}

struct Found {
    std::size_t bytes_read;
};

// The bytes read when the value at `target` is complete.
std::optional<std::size_t> end_of(std::string_view text, const JsonPath& target) {
    JsonPathTracker tracker;
    const auto completed = [&](std::size_t bytes_read) {
        if (tracker.completing(target)) throw Found{bytes_read};
        tracker.completed();
    };
    try {
        foundation::json::parse_bounded_json_located(
            text, [&](int, Json::parse_event_t event, Json& parsed, std::size_t bytes_read) {
                tracker.on_event(event, parsed);
                if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end) {
                    completed(bytes_read);
                } else if (event == Json::parse_event_t::value) {
                    // The parser reads one byte past a number before it knows the number ended.
                    const bool past = parsed.is_number() && bytes_read > 0 && bytes_read <= text.size() &&
                                      !std::isdigit(static_cast<unsigned char>(text[bytes_read - 1]));
                    completed(past ? bytes_read - 1 : bytes_read);
                }
                return true;
            });
    } catch (const Found& found) {
        return found.bytes_read;
    } catch (const foundation::json::JsonInputError&) {
    }
    return std::nullopt;
}

}  // namespace

std::string position_suffix(std::string_view text, std::size_t bytes_read) {
    if (bytes_read == 0) return " at line 1 column 0";
    const std::size_t last = std::min(bytes_read, text.size() + 1) - 1;
    const std::string_view before = text.substr(0, last);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t newline = before.rfind('\n');
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(last - line_start + 1);
}

JsonReadError placed(const JsonReadError& failure, const Json& document, std::string_view text) {
    JsonPath path;
    std::optional<std::size_t> end = failure.bytes_read();
    if (!end && failure.value() != nullptr && find_path(document, failure.value(), path)) end = end_of(text, path);
    return JsonReadError(failure.what() + position_suffix(text, end.value_or(text.size())));
}

}  // namespace plumewise::foundation::json
