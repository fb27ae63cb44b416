#include "plumewise/core/yaml/yaml_record.hpp"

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

RecordReader::RecordReader(const std::optional<Node>& document, std::string_view expected) : mapping_(document) {
    if (document && !document->is_mapping()) invalid_type("", kind_of(*document), expected);
}

void RecordReader::bind(std::string_view key, bool required, std::function<void(const Node&, std::string_view)> read) {
    bindings_.push_back({std::string(key), required, std::move(read)});
}

void RecordReader::read() {
    if (mapping_) {
        for (const auto& [key_node, value] : mapping_->entries()) {
            std::string key = scalar_text(key_node, "");
            const auto binding = std::find_if(bindings_.begin(), bindings_.end(),
                                              [&](const Binding& candidate) { return candidate.key == key; });
            if (binding == bindings_.end()) {
                others_.emplace_back(std::move(key), value);
                continue;
            }
            if (binding->seen) throw YamlReadError("duplicate field `" + key + "`");
            binding->seen = true;
            if (binding->required || !is_null(value)) binding->read(value, binding->key);
        }
    }
    for (const Binding& binding : bindings_) {
        if (binding.required && !binding.seen) throw YamlReadError("missing field `" + binding.key + "`");
    }
}

template <>
std::string RecordReader::read_as<std::string>(const Node& node, std::string_view field) {
    return scalar_text(node, field);
}

template <>
std::vector<std::string> RecordReader::read_as<std::vector<std::string>>(const Node& node, std::string_view field) {
    if (!node.is_sequence()) invalid_type(field, kind_of(node), "a sequence");
    std::vector<std::string> texts;
    for (const Node& element : node.elements()) texts.push_back(scalar_text(element, field));
    return texts;
}

template <>
TextPairs RecordReader::read_as<TextPairs>(const Node& node, std::string_view field) {
    if (!node.is_mapping()) invalid_type(field, kind_of(node), "a map");
    TextPairs entries;
    for (const auto& [entry_key, entry_value] : node.entries()) {
        entries.emplace_back(scalar_text(entry_key, field), scalar_text(entry_value, field));
    }
    return entries;
}

}  // namespace plumewise::core::yaml
