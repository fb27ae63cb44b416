/*
 * Replaces one string value inside TOML text and leaves all other bytes as they were. The text is
 * parsed only to locate the value: `find_value` follows the path, `byte_offset` turns the node's
 * source positions into offsets, and the new literal is spliced in between them. The parsed table
 * is never written back, so comments and layout survive.
 */
#include "plumewise/core/toml/value_edit.hpp"

#include "plumewise/core/toml/parse.hpp"
#include "toml/text.hpp"

namespace plumewise::core::toml {

namespace {

// The element of an array of tables whose `id` is the given string.
const ::toml::node* element_with_id(const ::toml::node* node, std::string_view id) {
    const ::toml::array* array = node->as_array();
    if (array == nullptr) return nullptr;
    for (const ::toml::node& element : *array) {
        const ::toml::table* table = element.as_table();
        if (table == nullptr) continue;
        // Empty when `id` is absent or not a string, so such elements are skipped. If several
        // share the id, the first one is taken.
        const std::optional<std::string_view> element_id = (*table)["id"].value<std::string_view>();
        if (element_id && *element_id == id) return &element;
    }
    return nullptr;
}

// Each step needs a table to look its key up in, and a step with an `element_id` goes on from the
// array under that key to one of its elements. An empty path gives the root.
const ::toml::node* find_value(const ::toml::table& root, std::span<const ValuePathStep> path) {
    const ::toml::node* node = &root;
    for (const ValuePathStep& step : path) {
        const ::toml::table* table = node->as_table();
        if (table == nullptr) return nullptr;
        node = table->get(step.key);
        if (node != nullptr && step.element_id) node = element_with_id(node, *step.element_id);
        if (node == nullptr) return nullptr;
    }
    return node;
}

// The parser counts columns in code points from 1; a code point starts at every byte that is
// not a UTF-8 continuation byte.
std::size_t byte_offset(std::string_view text, const ::toml::source_position& position) {
    std::size_t at = 0;
    // The increment runs after the line count goes up, so `at` stops on the first byte after the
    // newline.
    for (::toml::source_index line = 1; line < position.line && at < text.size(); ++at) {
        if (text[at] == '\n') ++line;
    }
    for (::toml::source_index column = 1; column < position.column && at < text.size();) {
        ++at;
        // In `é='x'`, column 3 is byte 3: the `é` takes bytes 0 and 1, and the column does not
        // advance on byte 1 because it is a continuation byte.
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++column;
    }
    return at;
}

// A literal string has no escapes, so a quote or control character cannot be written in it. Tabs
// are turned away as well and come out as `\t` in a basic string.
bool fits_literal_string(std::string_view text) {
    for (char c : text) {
        if (c == '\'' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Keeps single quotes where the new text allows: `'a'` replaced by `b` gives `'b'`, but by `it's`
// gives `"it's"`. The multi-line forms become one-line basic strings.
std::string spelt_like(std::string_view old_literal, std::string_view replacement) {
    const bool literal = old_literal.starts_with('\'') && !old_literal.starts_with("'''");
    if (literal && fits_literal_string(replacement)) return "'" + std::string(replacement) + "'";
    return text::quote(replacement);
}

}  // namespace

std::optional<std::string> replace_string_value(std::string_view text, std::span<const ValuePathStep> path,
                                                std::string_view expected, std::string_view replacement) {
    const ::toml::table root = parse_toml(text);
    const ::toml::node* node = find_value(root, path);
    // `expected` guards against editing a value that has changed since the caller read it. A
    // mismatch or a missing value gives none, while text that does not parse throws from
    // `parse_toml`.
    if (node == nullptr || !node->is_string() || node->value<std::string_view>() != expected) return std::nullopt;
    const std::size_t begin = byte_offset(text, node->source().begin);
    const std::size_t end = byte_offset(text, node->source().end);
    std::string edited(text.substr(0, begin));
    edited += spelt_like(text.substr(begin, end - begin), replacement);
    edited += text.substr(end);
    return edited;
}

}  // namespace plumewise::core::toml
