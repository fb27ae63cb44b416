/*
 * Supplies the YAML side of reading a mapping into a record: it lists the entries, names their
 * keys, sets unbound ones aside and converts values to texts, lists or pairs. Wrong shapes,
 * repeated fields and missing fields are thrown as read errors.
 */
#include "plumewise/core/yaml/yaml_record.hpp"

#include <algorithm>

namespace plumewise::core::yaml {
namespace {

[[noreturn]] void invalid_type(std::string_view field, Kind found, std::string_view expected) {
    std::string message;
    // An empty field name stands for the document itself or a key, and leaves the message without
    // a prefix.
    if (!field.empty()) message.append(field).append(": ");
    message.append("invalid type: ").append(describe(found)).append(", expected ").append(expected);
    throw read_error(message);
}

}  // namespace

std::string scalar_text(const Node& node, std::string_view field) {
    const Kind kind = kind_of(node);
    // Numbers and booleans pass as they were written, so a plain 1.10 gives "1.10" and not 1.1.
    // Null is refused, but an empty quoted scalar is a string and passes.
    if (kind == Kind::Sequence || kind == Kind::Mapping || kind == Kind::Null) invalid_type(field, kind, "a string");
    return node.scalar();
}

RecordTree::RecordTree(const std::optional<Node>& document, std::string_view expected) : mapping_(document) {
    // An absent document is accepted and later lists no entries, like an empty mapping.
    if (document && !document->is_mapping()) invalid_type("", kind_of(*document), expected);
}

std::vector<RecordTree::Entry> RecordTree::entries(std::span<const foundation::record::BoundKey>) const {
    std::vector<Entry> found;
    if (!mapping_) return found;
    // Repeated keys stay in the list, which is what allows a duplicate to be noticed later.
    for (const auto& [key, value] : mapping_->entries()) found.push_back({key, value});
    return found;
}

std::string RecordTree::key_of(const Entry& entry) const { return scalar_text(entry.key, ""); }

void RecordTree::unbound(const Entry& entry, std::span<const foundation::record::BoundKey>) {
    others_.emplace_back(key_of(entry), entry.value);
}

void RecordTree::before_read(const Entry& entry, bool seen_before) const {
    if (seen_before) throw read_error("duplicate field `" + key_of(entry) + "`");
}

bool RecordTree::is_null(const Node& node) const { return kind_of(node) == Kind::Null; }

void RecordTree::missing(std::string_view key) const {
    throw read_error("missing field `" + std::string(key) + "`");
}

template <>
std::string RecordTree::read_as<std::string>(const Node& node, std::string_view field) {
    return scalar_text(node, field);
}

template <>
std::vector<std::string> RecordTree::read_as<std::vector<std::string>>(const Node& node, std::string_view field) {
    if (!node.is_sequence()) invalid_type(field, kind_of(node), "a sequence");
    std::vector<std::string> texts;
    // One null, list or map among the elements fails the whole list, and the message names the
    // field, not the position.
    for (const Node& element : node.elements()) texts.push_back(scalar_text(element, field));
    return texts;
}

template <>
TextPairs RecordTree::read_as<TextPairs>(const Node& node, std::string_view field) {
    if (!node.is_mapping()) invalid_type(field, kind_of(node), "a map");
    TextPairs entries;
    for (const auto& [entry_key, entry_value] : node.entries()) {
        // Pairs keep document order, and a repeated key stays as two pairs.
        entries.emplace_back(scalar_text(entry_key, field), scalar_text(entry_value, field));
    }
    return entries;
}

}  // namespace plumewise::core::yaml
