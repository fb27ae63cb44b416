/*
 * Keeps track of where a parser stands in a JSON text, and follows a recorded path back to a
 * value. Each open container has a frame holding its current key or index: start events push one
 * and end events pop it, so completed() must come after on_event() to advance the parent array.
 */
#include "json/json_path.hpp"

namespace plumewise::foundation::json {

using Json = nlohmann::json;

void JsonPathTracker::on_event(Json::parse_event_t event, const Json& parsed) {
    switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            frames_.push_back({.array = event == Json::parse_event_t::array_start});
            break;
        case Json::parse_event_t::key:
            frames_.back().key = parsed.get<std::string>();
            break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            frames_.pop_back();
            break;
        case Json::parse_event_t::value:
            break;
    }
}

void JsonPathTracker::completed() {
    // An object's place changes with its next key event instead. In `[7,8]`, finishing 7 moves the
    // index from 0 to 1.
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
}

JsonPath JsonPathTracker::path() const {
    JsonPath path;
    // The last frame locates a child of the innermost container, not the container itself, so it
    // is left out.
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
        path.push_back(frames_[i].array ? JsonStep(frames_[i].index) : JsonStep(frames_[i].key));
    }
    return path;
}

bool JsonPathTracker::completing(const JsonPath& target) const {
    // In `{"a":[5,6]}`, finishing 6 leaves two frames, key `a` and index 1, which match the target
    // a, 1.
    if (frames_.size() != target.size()) return false;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const JsonStep here = frames_[i].array ? JsonStep(frames_[i].index) : JsonStep(frames_[i].key);
        if (here != target[i]) return false;
    }
    return true;
}

const Json* value_at(const Json& document, const JsonPath& path) {
    const Json* node = &document;
    for (const JsonStep& step : path) {
        if (const auto* key = std::get_if<std::string>(&step)) {
            // The const operator[] needs a key that exists, so presence is checked first.
            if (!node->is_object() || !node->contains(*key)) return nullptr;
            node = &(*node)[*key];
        } else {
            const std::size_t index = std::get<std::size_t>(step);
            if (!node->is_array() || index >= node->size()) return nullptr;
            node = &(*node)[index];
        }
    }
    return node;
}

}  // namespace plumewise::foundation::json
