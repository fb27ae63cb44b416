/*
 * Renders a tree of values as TOML text. For a document, add_sections walks the tables depth first
 * and collects finished blocks in sections_, which document() joins with blank lines. In a table
 * the plain key lines come before the nested sections, because a key line belongs to the last
 * header above it. Single values go through inline_value, which picks an inline_text overload by
 * type and recurses through arrays and tables. Both public functions use a fresh Emitter, so
 * sections_ starts out empty.
 */
#include "plumewise/core/toml/emitter.hpp"

#include <algorithm>

#include "plumewise/core/toml/error.hpp"
#include "plumewise/foundation/text/utf8.hpp"
#include "toml/text.hpp"

namespace plumewise::core::toml {

namespace {

// A value that is written as a section of its own rather than on a key line: a table that is
// not inline, or a non-empty array whose elements are all such tables.
bool is_section(const Value& value) {
    if (const Table* table = value.get_if<Table>()) return !table->is_inline();
    const Array* array = value.get_if<Array>();
    // all_of is true for an empty array, which would then produce no section and vanish; this test
    // keeps it on a key line as "[]".
    if (array == nullptr || array->empty()) return false;
    return std::all_of(array->begin(), array->end(), [](const Value& element) {
        const Table* table = element.get_if<Table>();
        return table != nullptr && !table->is_inline();
    });
}

std::string checked_key(std::string_view key) {
    if (!foundation::text::is_valid_utf8(key)) throw write_error("key contains invalid UTF-8 characters");
    return text::key(key);
}

class Emitter {
public:
    explicit Emitter(KeyOrder order) : order_(order) {}

    std::string document(const Table& root) {
        add_sections(root, "", false);
        std::string out;
        // The blocks already end in a newline, so one more between them makes a blank line. A root
        // without entries gives an empty string.
        for (std::size_t i = 0; i < sections_.size(); ++i) out += (i == 0 ? "" : "\n") + sections_[i];
        return out;
    }

    std::string inline_value(const Value& value) const {
        return std::visit([this](const auto& content) { return inline_text(content); }, value.data());
    }

private:
    // Sorts pointers to the entries, so the table keeps its own order; they hold only while the
    // table is left unchanged.
    std::vector<const Table::Entry*> ordered(const Table& table) const {
        std::vector<const Table::Entry*> entries;
        for (const auto& entry : table) entries.push_back(&entry);
        if (order_ == KeyOrder::Sorted)
            std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
        return entries;
    }

    // The table's own section (when it needs one), then the sections of its nested tables.
    void add_sections(const Table& table, const std::string& path, bool array_element) {
        std::vector<const Table::Entry*> entries = ordered(table);
        std::string lines;
        bool has_sections = false;
        for (const auto* entry : entries) {
            if (is_section(entry->value)) {
                has_sections = true;
                continue;
            }
            lines += checked_key(entry->key) + " = " + key_line_value(entry->value) + "\n";
        }
        // An empty path marks the root table, whose key lines stand without a header.
        if (path.empty()) {
            if (!lines.empty()) sections_.push_back(lines);
        } else if (array_element) {
            // Written even without key lines, since the header itself is what adds an element to
            // the array.
            sections_.push_back("[[" + path + "]]\n" + lines);
        } else if (!lines.empty() || !has_sections) {
            sections_.push_back("[" + path + "]\n" + lines);
        }
        for (const auto* entry : entries) {
            if (!is_section(entry->value)) continue;
            std::string child = (path.empty() ? "" : path + ".") + checked_key(entry->key);
            if (const Table* nested = entry->value.get_if<Table>()) {
                add_sections(*nested, child, false);
            } else {
                // The elements share one path. The sections nested in an element must follow its
                // header directly, because "[a.b]" belongs to the latest "[[a]]".
                for (const Value& element : *entry->value.get_if<Array>())
                    add_sections(*element.get_if<Table>(), child, true);
            }
        }
    }

    // Arrays of two or more values standing on a key line take one line per value.
    std::string key_line_value(const Value& value) const {
        const Array* array = value.get_if<Array>();
        // A one-element array stays on the key line, as in `k = ["x"]`. Two or more get four
        // spaces and a trailing comma each, a layout CanonicalReader::strings() reads back.
        if (array == nullptr || array->size() < 2) return inline_value(value);
        std::string out = "[\n";
        // Elements go through inline_value, so an array within this one stays on a single line.
        for (const Value& element : *array) out += "    " + inline_value(element) + ",\n";
        return out + "]";
    }

    std::string inline_text(const std::string& content) const {
        if (!foundation::text::is_valid_utf8(content)) throw write_error("string contains invalid UTF-8 characters");
        return text::quote(content);
    }
    std::string inline_text(std::int64_t content) const { return std::to_string(content); }
    std::string inline_text(double content) const { return text::floating(content); }
    std::string inline_text(bool content) const { return content ? "true" : "false"; }
    std::string inline_text(const ::toml::date& content) const { return text::date(content); }
    std::string inline_text(const ::toml::time& content) const { return text::time(content); }
    std::string inline_text(const ::toml::date_time& content) const { return text::date_time(content); }

    std::string inline_text(const Array& content) const {
        std::string out;
        for (const Value& element : content) out += (out.empty() ? "" : ", ") + inline_value(element);
        return "[" + out + "]";
    }

    // Also reached by tables not marked inline when they can't be sections, such as one in an
    // array that mixes tables and numbers; they get braces all the same.
    std::string inline_text(const Table& content) const {
        // Without this the loop would add nothing, not even the opening brace.
        if (content.empty()) return "{}";
        std::string out;
        for (const auto* entry : ordered(content))
            out += (out.empty() ? "{ " : ", ") + checked_key(entry->key) + " = " + inline_value(entry->value);
        return out + " }";
    }

    KeyOrder order_;
    std::vector<std::string> sections_;
};

}  // namespace

std::string render_document(const Table& document, KeyOrder order) { return Emitter(order).document(document); }

std::string render_inline(const Value& value, KeyOrder order) { return Emitter(order).inline_value(value); }

}  // namespace plumewise::core::toml
