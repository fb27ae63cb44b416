#include "yaml/yaml_record.hpp"

#include <algorithm>

namespace plumewise::core::yaml {
namespace {

[[noreturn]] void invalid_type(std::string_view field, Kind found, std::string_view expected) {
    std::string message;
    if (!field.empty()) message.append(field).append(": ");
    message.append("invalid type: ").append(describe(found)).append(", expected ").append(expected);
    throw YamlReadError(message);
}

bool is_null(const Node& node) { return kind_of(node) == Kind::Null; }

}  // namespace

std::string scalar_text(const Node& node, std::string_view field) {
    const Kind kind = kind_of(node);
    if (kind == Kind::Sequence || kind == Kind::Mapping || kind == Kind::Null) invalid_type(field, kind, "a string");
    return node.scalar();
}

StrictRecord::StrictRecord(const std::optional<Node>& document, std::string_view expected,
                           std::vector<std::string_view> known_keys) {
    if (!document) return;
    if (!document->is_mapping()) invalid_type("", kind_of(*document), expected);
    for (const auto& [key_node, value] : document->entries()) {
        std::string key = scalar_text(key_node, "");
        const bool known = std::find(known_keys.begin(), known_keys.end(), key) != known_keys.end();
        if (!known) {
            others_.emplace_back(std::move(key), value);
            continue;
        }
        if (find(key)) throw YamlReadError("duplicate field `" + key + "`");
        known_.emplace_back(std::move(key), value);
    }
}

std::optional<Node> StrictRecord::find(std::string_view key) const {
    for (const auto& [name, value] : known_) {
        if (name == key) return value;
    }
    return std::nullopt;
}

std::optional<std::string> StrictRecord::optional_text(std::string_view key) const {
    const auto value = find(key);
    if (!value || is_null(*value)) return std::nullopt;
    return scalar_text(*value, key);
}

std::string StrictRecord::required_text(std::string_view key) const {
    const auto value = find(key);
    if (!value) throw YamlReadError("missing field `" + std::string(key) + "`");
    return scalar_text(*value, key);
}

std::optional<std::vector<std::string>> StrictRecord::optional_text_list(std::string_view key) const {
    const auto value = find(key);
    if (!value || is_null(*value)) return std::nullopt;
    if (!value->is_sequence()) invalid_type(key, kind_of(*value), "a sequence");
    std::vector<std::string> texts;
    for (const Node& element : value->elements()) texts.push_back(scalar_text(element, key));
    return texts;
}

std::optional<std::vector<std::pair<std::string, std::string>>> StrictRecord::optional_text_map(
    std::string_view key) const {
    const auto value = find(key);
    if (!value || is_null(*value)) return std::nullopt;
    if (!value->is_mapping()) invalid_type(key, kind_of(*value), "a map");
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [entry_key, entry_value] : value->entries()) {
        entries.emplace_back(scalar_text(entry_key, key), scalar_text(entry_value, key));
    }
    return entries;
}

}  // namespace plumewise::core::yaml
