#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace plumewise::foundation::json {

/// One step from a container to a value in it: an object's key or an array's index.
using JsonStep = std::variant<std::string, std::size_t>;
using JsonPath = std::vector<JsonStep>;

/// Follows the parse events of a text and knows the path of the container being read.
class JsonPathTracker {
public:
    /// Call for every parse event before looking at `path()`; `key` is the key event's text.
    void on_event(nlohmann::json::parse_event_t event, const nlohmann::json& parsed);
    /// Call once a value is complete (a scalar, or a container after its end event).
    void completed();
    /// The path of the innermost open container.
    JsonPath path() const;
    /// Whether the value being completed lies at `target`.
    bool completing(const JsonPath& target) const;

private:
    struct Frame {
        bool array = false;
        std::size_t index = 0;
        std::string key;
    };
    std::vector<Frame> frames_;
};

/// The value at `path` inside `document`, or null when there is none.
const nlohmann::json* value_at(const nlohmann::json& document, const JsonPath& path);

}  // namespace plumewise::foundation::json
