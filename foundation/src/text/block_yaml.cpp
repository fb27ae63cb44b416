#include "plumewise/foundation/text/block_yaml.hpp"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

namespace plumewise::foundation::text {

namespace {

using nlohmann::ordered_json;

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Words that a YAML 1.1 or 1.2 reader resolves to null or a boolean.
bool is_reserved_word(std::string_view text) {
    static constexpr std::array<std::string_view, 25> words = {
        "~",   "null", "Null", "NULL", "true", "True",  "TRUE",  "false", "False",
        "FALSE", "yes", "Yes", "YES", "no",   "No",    "NO",    "on",    "On",
        "ON",  "off",  "Off",  "OFF", "y",    "Y",     "n"};
    for (std::string_view word : words) {
        if (text == word) return true;
    }
    return text == "N";
}

// A plain scalar is safe when no reader could take it for another type or for YAML syntax.
// Numbers and versions are caught by their first character.
bool plain_is_safe(std::string_view text) {
    if (text.empty() || is_space(text.front()) || is_space(text.back())) return false;
    if (std::string_view("-?:,[]{}#&*!|>'\"%@`+.0123456789").find(text.front()) != std::string_view::npos) {
        return false;
    }
    if (text.back() == ':' || is_reserved_word(text)) return false;
    if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) return false;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::string double_quoted(std::string_view text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\t': quoted += "\\t"; break;
            case '\r': quoted += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    std::array<char, 5> escape{};
                    std::snprintf(escape.data(), escape.size(), "\\x%02X", c);
                    quoted += escape.data();
                } else {
                    quoted += static_cast<char>(c);
                }
        }
    }
    return quoted + "\"";
}

std::string string_scalar(std::string_view text) { return plain_is_safe(text) ? std::string(text) : double_quoted(text); }

// A value written on the line of its key or dash: every scalar, and empty collections.
bool is_inline(const ordered_json& value) { return !value.is_structured() || value.empty(); }

std::string inline_scalar(const ordered_json& value) {
    if (value.is_string()) return string_scalar(value.get_ref<const std::string&>());
    if (value.is_object()) return "{}";
    if (value.is_array()) return "[]";
    return value.dump();  // null, booleans and numbers read the same in YAML
}

void write_block(std::string& out, const ordered_json& value, std::size_t indent, bool first_on_line);

// The value after "key:" or "-": on the same line when inline, else as a block below.
void write_after_marker(std::string& out, const ordered_json& value, std::size_t indent) {
    if (is_inline(value)) {
        out += ' ' + inline_scalar(value) + '\n';
    } else {
        out += '\n';
        write_block(out, value, indent + 2, false);
    }
}

// A non-empty mapping or sequence at `indent`; with `first_on_line` its first entry continues a
// line that a sequence dash began.
void write_block(std::string& out, const ordered_json& value, std::size_t indent, bool first_on_line) {
    bool first = true;
    const auto begin_entry = [&] {
        if (!(first && first_on_line)) out.append(indent, ' ');
        first = false;
    };
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            begin_entry();
            out += string_scalar(key) + ':';
            write_after_marker(out, member, indent);
        }
        return;
    }
    for (const ordered_json& item : value) {
        begin_entry();
        out += '-';
        if (is_inline(item)) {
            out += ' ' + inline_scalar(item) + '\n';
        } else {
            out += ' ';
            write_block(out, item, indent + 2, true);
        }
    }
}

}  // namespace

std::string to_block_yaml(const ordered_json& value) {
    std::string out;
    if (is_inline(value)) {
        out = inline_scalar(value) + '\n';
    } else {
        write_block(out, value, 0, false);
    }
    return out;
}

}  // namespace plumewise::foundation::text
