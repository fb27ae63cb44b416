/*
 * Works out the type of a YAML node and turns a tree of nodes into JSON. The shape of a node is
 * looked at first, then its tag, and the text only when the tag does not settle the type. The JSON
 * conversion switches on that result and recurses through sequences and mappings. Scalars stay
 * stored as text, so their type is worked out anew on each call.
 */
#include "plumewise/core/yaml/yaml_document.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "plumewise/foundation/text/pcre2_pattern.hpp"

namespace plumewise::core::yaml {
namespace {

constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
constexpr std::string_view kCorePrefix = "tag:yaml.org,2002:";

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        if (text == word) return true;
    }
    return false;
}

Kind plain_scalar_kind(std::string_view text) {
    // The 0o and 0x forms take no sign, so "-0x10" ends up as text. Leading zeros are allowed and
    // do not mean octal: "010" is the integer ten.
    static const foundation::text::Pcre2Pattern integer("^(?:[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+)$");
    static const foundation::text::Pcre2Pattern floating(
        "^(?:[-+]?(?:\\.[0-9]+|[0-9]+(?:\\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN))$");
    if (one_of(text, {"", "~", "null", "Null", "NULL"})) return Kind::Null;
    if (one_of(text, {"true", "True", "TRUE", "false", "False", "FALSE"})) return Kind::Bool;
    // Integers must be tested before floats, because the float pattern also accepts bare digits
    // such as "12".
    if (integer.matches(text)) return Kind::Int;
    if (floating.matches(text)) return Kind::Float;
    return Kind::String;
}

Kind tagged_scalar_kind(std::string_view tag) {
    // The caller has already matched the prefix. A name not listed here, such as "timestamp", is
    // treated as text.
    const std::string_view name = tag.substr(kCorePrefix.size());
    if (name == "null") return Kind::Null;
    if (name == "bool") return Kind::Bool;
    if (name == "int") return Kind::Int;
    if (name == "float") return Kind::Float;
    return Kind::String;
}

nlohmann::ordered_json number_json(const std::string& text, Kind kind) {
    if (kind == Kind::Int) {
        // strtoll reports overflow through errno but does not clear it on success, so an older
        // value would be mistaken for a failure.
        errno = 0;
        const int base = text.rfind("0o", 0) == 0 ? 8 : text.rfind("0x", 0) == 0 ? 16 : 10;
        // The prefix is skipped because strtoll does not know "0o": "0o17" is read as "17" in base
        // 8 and gives 15.
        const char* digits = text.c_str() + (base == 10 ? 0 : 2);
        char* end = nullptr;
        const long long value = std::strtoll(digits, &end, base);
        // A decimal integer too large for long long, such as 9223372036854775808, falls through to
        // strtod and becomes a double.
        if (errno == 0 && *end == '\0') return value;
    }
    if (text.find("nan") != std::string::npos || text.find("NaN") != std::string::npos ||
        text.find("NAN") != std::string::npos) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text.find_first_of("iI") != std::string::npos) {
        const double inf = std::numeric_limits<double>::infinity();
        return text.front() == '-' ? -inf : inf;
    }
    return std::strtod(text.c_str(), nullptr);
}

// A repeated key keeps its first place and its last value. The keys are found through a hash
// table: the ordered object's own lookup is a linear search, quadratic over a large mapping.
nlohmann::ordered_json mapping_json(const Node& node) {
    using Members = nlohmann::ordered_json::object_t;
    Members members;
    std::unordered_map<std::string, std::size_t> places;
    for (const auto& [key, value] : node.entries()) {
        // The size before insertion is the index the new member will get. For a: 1, b: 2, a: 3 the
        // places are 0 and 1, and the third entry overwrites index 0, giving a: 3, b: 2.
        const auto [place, fresh] = places.try_emplace(key.scalar(), members.size());
        if (fresh) {
            // Appends through the underlying container, because the ordered map's own emplace
            // would search for the key first.
            members.Members::Container::emplace_back(key.scalar(), to_json(value));
        } else {
            (members.begin() + static_cast<std::ptrdiff_t>(place->second))->second = to_json(value);
        }
    }
    return nlohmann::ordered_json(std::move(members));
}

}  // namespace

Kind kind_of(const Node& node) {
    if (node.is_sequence()) return Kind::Sequence;
    if (node.is_mapping()) return Kind::Mapping;
    const std::string& tag = node.tag();
    // The loader tags quoted and block scalars "!" and plain ones "?", so a quoted "12" is a
    // string here while a plain 12 goes on to the patterns. Tags outside the core prefix are
    // judged by their text too.
    if (tag == "!" || tag == kStrTag) return Kind::String;
    if (tag.rfind(kCorePrefix, 0) == 0) return tagged_scalar_kind(tag);
    return plain_scalar_kind(node.scalar());
}

// The phrases carry their article because they go straight into messages such as "invalid type: a
// map, expected a string".
std::string_view describe(Kind kind) {
    switch (kind) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return "a boolean";
        case Kind::Int:
            return "an integer";
        case Kind::Float:
            return "a floating point number";
        case Kind::String:
            return "a string";
        case Kind::Sequence:
            return "a sequence";
        case Kind::Mapping:
            return "a map";
    }
    return "a value";
}

// A node reached through several aliases is converted again at each place, so the loader's limits
// on nesting and expansion are what bound the work and the recursion depth.
nlohmann::ordered_json to_json(const Node& node) {
    const Kind kind = kind_of(node);
    switch (kind) {
        case Kind::Null:
            return nullptr;
        case Kind::Bool:
            // A tagged boolean may be empty: only a leading t makes it true.
            return node.scalar().starts_with('t') || node.scalar().starts_with('T');
        case Kind::Int:
        case Kind::Float:
            return number_json(node.scalar(), kind);
        case Kind::String:
            return node.scalar();
        case Kind::Sequence: {
            auto array = nlohmann::ordered_json::array();
            for (const Node& element : node.elements()) array.push_back(to_json(element));
            return array;
        }
        case Kind::Mapping:
            return mapping_json(node);
    }
    return nullptr;
}

}  // namespace plumewise::core::yaml
