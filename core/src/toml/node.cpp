/*
 * Reads values out of a parsed toml++ tree and turns every mismatch into an error that carries a
 * source position. Typed readers such as `string` and `integer_within` test the node's type and
 * either return the value or hand the expected wording to the `fail_*` methods, which add
 * `describe()` and `position()` and throw. Tables are entered through `Node::table`, whose
 * `TableNode` gives its values back as further `Node` objects, so a reader walks down the tree one
 * level at a time.
 */
#include "plumewise/core/toml/node.hpp"

#include "toml/text.hpp"

namespace plumewise::core::toml {

namespace {

std::optional<SourcePosition> position_of(const ::toml::source_region& source) {
    if (source.begin.line == 0) return std::nullopt;
    return SourcePosition{source.begin.line, source.begin.column};
}

std::string backquoted(std::string_view kind, const std::string& spelling) {
    return std::string(kind) + " `" + spelling + "`";
}

}  // namespace

ValueKind Node::kind() const noexcept {
    switch (node_->type()) {
        case ::toml::node_type::string: return ValueKind::String;
        case ::toml::node_type::integer: return ValueKind::Integer;
        case ::toml::node_type::floating_point: return ValueKind::Float;
        case ::toml::node_type::boolean: return ValueKind::Boolean;
        case ::toml::node_type::date: return ValueKind::Date;
        case ::toml::node_type::time: return ValueKind::Time;
        case ::toml::node_type::date_time: return ValueKind::DateTime;
        case ::toml::node_type::array: return ValueKind::Array;
        // Tables land here with no case of their own, so a node type added to the library would
        // also be reported as a table until it gets a case.
        default: return ValueKind::Table;
    }
}

std::optional<SourcePosition> Node::position() const noexcept { return position_of(node_->source()); }

// Scalars are shown with their value, as in "integer `5`", while arrays and tables are named by
// kind only, which keeps an error short however large the value is. The unchecked `as_...()` calls
// rely on `kind()` having matched the node's type.
std::string Node::describe() const {
    switch (kind()) {
        case ValueKind::String: return "string " + text::quote(node_->as_string()->get());
        case ValueKind::Integer: return backquoted("integer", std::to_string(node_->as_integer()->get()));
        case ValueKind::Float: return backquoted("float", text::floating(node_->as_floating_point()->get()));
        case ValueKind::Boolean: return backquoted("boolean", node_->as_boolean()->get() ? "true" : "false");
        case ValueKind::Date: return backquoted("date", text::date(node_->as_date()->get()));
        case ValueKind::Time: return backquoted("time", text::time(node_->as_time()->get()));
        case ValueKind::DateTime: return backquoted("date-time", text::date_time(node_->as_date_time()->get()));
        case ValueKind::Array: return "array";
        case ValueKind::Table: return "table";
    }
    return "value";
}

std::string Node::string() const {
    if (const auto* text = node_->as_string()) return text->get();
    fail_invalid_type("a string");
}

bool Node::boolean() const {
    if (const auto* flag = node_->as_boolean()) return flag->get();
    fail_invalid_type("a boolean");
}

double Node::floating() const {
    if (const auto* number = node_->as_floating_point()) return number->get();
    // An integer is accepted where a float is wanted, so `3` reads as 3.0. Magnitudes above 2^53
    // may be rounded by the conversion.
    if (const auto* number = node_->as_integer()) return static_cast<double>(number->get());
    fail_invalid_type("a float");
}

// Both bounds are inclusive. A node of another type is an invalid type, while an integer outside
// the bounds is an invalid value; with 0 and 255, `"7"` fails the first way and `256` the second.
std::int64_t Node::integer_within(std::int64_t min, std::int64_t max, std::string_view expected) const {
    const auto* number = node_->as_integer();
    if (number == nullptr) fail_invalid_type(expected);
    if (number->get() < min || number->get() > max) fail_invalid_value(expected);
    return number->get();
}

// Only the array itself is checked here; elements keep their order and may be of mixed types, so
// each is checked when the caller reads it.
std::vector<Node> Node::array(std::string_view expected) const {
    const auto* array = node_->as_array();
    if (array == nullptr) fail_invalid_type(expected);
    std::vector<Node> elements;
    elements.reserve(array->size());
    for (const auto& element : *array) elements.emplace_back(element);
    return elements;
}

TableNode Node::table(std::string_view expected) const {
    const auto* table = node_->as_table();
    if (table == nullptr) fail_invalid_type(expected);
    return TableNode(*table);
}

void Node::fail_invalid_type(std::string_view expected) const {
    throw invalid_type_error(describe(), expected, position());
}

void Node::fail_invalid_value(std::string_view expected) const {
    throw invalid_value_error(describe(), expected, position());
}

void Node::fail(const std::string& problem) const {
    throw read_error(problem, position());
}

std::optional<Node> TableNode::find(std::string_view key) const {
    if (const auto* value = table_->get(key)) return Node(*value);
    return std::nullopt;
}

// toml++ keeps a table sorted by key, so entries come in key order and not in the order of the
// text. Each carries the position of its key, which lets an error about the key point there and
// not at the value.
std::vector<TableNode::Entry> TableNode::entries() const {
    std::vector<Entry> entries;
    entries.reserve(table_->size());
    for (const auto& [key, value] : *table_) entries.push_back({key.str(), position_of(key.source()), Node(value)});
    return entries;
}

std::size_t TableNode::size() const noexcept { return table_->size(); }

void TableNode::fail_missing_field(std::string_view key) const {
    // An absent key has no place in the text, so the error points at the table that lacks it.
    throw missing_field_error(key, node().position());
}

// Wording for the `expected` argument of the readers: 0 and 255 give "an integer from 0 to 255",
// and the full signed 64-bit range is shortened because its bounds would tell the reader nothing.
// `max` is unsigned, hence the cast before it is compared.
std::string integer_expectation(std::int64_t min, std::uint64_t max) {
    if (min == std::numeric_limits<std::int64_t>::min() &&
        max == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return "an integer";
    return "an integer from " + std::to_string(min) + " to " + std::to_string(max);
}

}  // namespace plumewise::core::toml
