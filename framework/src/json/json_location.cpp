// Where in its text a refused value lies. Typed reads run on the finished document, which keeps
// no positions, so a failure is placed by finding the value's path in the document and parsing
// the text once more to the end of that path. Only failures pay for it.

#include <algorithm>
#include <cctype>
#include <optional>
#include <variant>
#include <vector>

#include "plumewise/framework/json/json_record.hpp"
#include "plumewise/framework/json/bounded_json.hpp"

namespace plumewise::framework::json_input {

namespace {

using Json = nlohmann::json;
using Step = std::variant<std::string, std::size_t>;  // an object's key or an array's index
using Path = std::vector<Step>;

bool find_path(const Json& node, const Json* target, Path& path) {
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

struct Frame {
    bool array = false;
    std::size_t index = 0;
    std::string key;
};

bool at_path(const std::vector<Frame>& frames, const Path& target) {
    if (frames.size() != target.size()) return false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Step here = frames[i].array ? Step(frames[i].index) : Step(frames[i].key);
        if (here != target[i]) return false;
    }
    return true;
}

struct Found {
    std::size_t bytes_read;
};

// The bytes read when the value at `target` is complete.
std::optional<std::size_t> end_of(std::string_view text, const Path& target) {
    std::vector<Frame> frames;
    const auto completed = [&](std::size_t bytes_read) {
        if (at_path(frames, target)) throw Found{bytes_read};
        if (!frames.empty() && frames.back().array) ++frames.back().index;
    };
    try {
        framework::json_input::parse_bounded_json_located(
            text, [&](int, Json::parse_event_t event, Json& parsed, std::size_t bytes_read) {
                switch (event) {
                    case Json::parse_event_t::object_start:
                    case Json::parse_event_t::array_start:
                        frames.push_back({.array = event == Json::parse_event_t::array_start});
                        break;
                    case Json::parse_event_t::key:
                        frames.back().key = parsed.get<std::string>();
                        break;
                    case Json::parse_event_t::object_end:
                    case Json::parse_event_t::array_end:
                        frames.pop_back();
                        completed(bytes_read);
                        break;
                    case Json::parse_event_t::value: {
                        // The parser reads one byte past a number before it knows the number ended.
                        const bool past = parsed.is_number() && bytes_read > 0 && bytes_read <= text.size() &&
                                          !std::isdigit(static_cast<unsigned char>(text[bytes_read - 1]));
                        completed(past ? bytes_read - 1 : bytes_read);
                        break;
                    }
                }
                return true;
            });
    } catch (const Found& found) {
        return found.bytes_read;
    } catch (const framework::json_input::JsonInputError&) {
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
    Path path;
    std::optional<std::size_t> end;
    if (failure.value() != nullptr && find_path(document, failure.value(), path)) end = end_of(text, path);
    return JsonReadError(failure.what() + position_suffix(text, end.value_or(text.size())));
}

}  // namespace plumewise::framework::json_input
