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

bool is_null(const YAML::Node& node) { return kind_of(node) == Kind::Null; }

}  // namespace

std::string scalar_text(const YAML::Node& node, std::string_view field) {
    const Kind kind = kind_of(node);
    if (kind == Kind::Sequence || kind == Kind::Mapping || kind == Kind::Null) invalid_type(field, kind, "a string");
    return node.Scalar();
}

StrictRecord::StrictRecord(const std::optional<YAML::Node>& document, std::string_view expected,
                           std::vector<std::string_view> known_keys) {
    if (!document) return;
    if (!document->IsMap()) invalid_type("", kind_of(*document), expected);
    for (auto it = document->begin(); it != document->end(); ++it) {
        const std::string key = scalar_text(it->first, "");
        const bool known = std::find(known_keys.begin(), known_keys.end(), key) != known_keys.end();
        if (!known) {
            others_.emplace_back(key, it->second);
            continue;
        }
        if (find(key)) throw YamlReadError("duplicate field `" + key + "`");
        known_.emplace_back(key, it->second);
    }
}

std::optional<YAML::Node> StrictRecord::find(std::string_view key) const {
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
    if (!value->IsSequence()) invalid_type(key, kind_of(*value), "a sequence");
    std::vector<std::string> texts;
    for (const YAML::Node& element : *value) texts.push_back(scalar_text(element, key));
    return texts;
}

std::optional<std::vector<std::pair<std::string, std::string>>> StrictRecord::optional_text_map(
    std::string_view key) const {
    const auto value = find(key);
    if (!value || is_null(*value)) return std::nullopt;
    if (!value->IsMap()) invalid_type(key, kind_of(*value), "a map");
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto it = value->begin(); it != value->end(); ++it) {
        entries.emplace_back(scalar_text(it->first, key), scalar_text(it->second, key));
    }
    return entries;
}

}  // namespace plumewise::core::yaml
