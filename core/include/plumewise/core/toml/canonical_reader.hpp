#pragma once

// A reader of documents spelt exactly as the emitter spells them (render_document), for callers
// that build their records straight from such text instead of going through the parser's tree.
// It knows only the emitter's forms: statements at the start of a line, `key = ` with bare keys,
// basic strings with the emitter's escapes, decimal integers, booleans, string arrays on one line
// or one element per line, `[a.b]` and `[[a.b]]` headers, and empty lines between statements.
// Any other text, valid TOML or not, is refused, so that the caller hands it to the parser, whose
// results and error texts stay the only ones.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::toml {

/// Thrown where the text departs from the emitter's spelling, or where the caller refuses it.
struct NotCanonical {};

class CanonicalReader {
public:
    explicit CanonicalReader(std::string_view text) noexcept : text_(text) {}

    /// Consumes `key = ` when the next statement starts with it.
    bool key(std::string_view key);
    /// Consumes the line `[path]` when it is the next statement.
    bool header(std::string_view path);
    /// Consumes the line `[[path]]` when it is the next statement.
    bool array_header(std::string_view path);
    /// Consumes the whole line `key = []` when it is the next statement.
    bool empty_array(std::string_view key);
    /// Consumes `key = ` for any bare key when the next statement starts so, and gives the key.
    std::optional<std::string> bare_key();
    /// The path of the next statement when it is a `[path]` header of bare keys, left for `header`
    /// to consume; none for any other statement, a header with a quoted key among them.
    std::optional<std::string_view> next_header_path();

    // The value after a consumed key, with the end of its line; any other spelling refuses the text.
    std::string string();
    bool boolean();
    /// A decimal integer from 0 to 2^32 - 1.
    std::uint32_t uint32();
    /// An array of strings: `[]`, `["a", "b"]`, or one element a line, indented by four blanks.
    std::vector<std::string> strings();

    /// The string under `key`, which must be the next statement.
    std::string string_at(std::string_view key);
    /// The string under `key` when it is the next statement.
    std::optional<std::string> optional_string_at(std::string_view key);

    /// Refuses the text unless only empty lines remain.
    void end();
    [[noreturn]] static void refuse() { throw NotCanonical{}; }

    /// The result of `check`, a check that the parser's readers would report as an error of the
    /// text: its ServiceError refuses the text, so that they do.
    template <class Check>
    static auto checked(Check&& check) {
        try {
            return std::forward<Check>(check)();
        } catch (const ServiceError&) {
            refuse();
        }
    }

private:
    void next_statement();
    /// Consumes the pieces when the text goes on with them one after the other.
    bool take_all(std::initializer_list<std::string_view> pieces);
    /// Consumes the next statement when it is the pieces and the end of its line.
    bool whole_line(std::initializer_list<std::string_view> pieces);
    bool take(std::string_view expected);
    void expect(std::string_view expected);
    void line_end();
    std::string quoted();
    void escape(std::string& out);

    std::string_view text_;
    std::size_t at_ = 0;
};

/// What `read` builds from a reader over the whole of `text`; none when the text departs anywhere
/// from the emitter's spelling.
template <class Read>
auto read_canonical(std::string_view text, Read&& read) -> std::optional<decltype(read(std::declval<CanonicalReader&>()))> {
    try {
        CanonicalReader reader(text);
        auto result = std::forward<Read>(read)(reader);
        reader.end();
        return result;
    } catch (const NotCanonical&) {
        return std::nullopt;
    }
}

}  // namespace plumewise::core::toml
