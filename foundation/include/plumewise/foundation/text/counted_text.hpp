#pragma once

// Texts written as their length in decimal, a blank, their bytes and a newline ("5 hello\n"), so
// that no text can be mistaken for what follows it, whatever bytes it holds; the program's small
// record files are made of them, of literal words and of decimal numbers.

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

namespace plumewise::foundation::text {

/// Appends `text` in its counted form.
void append_counted_text(std::string& out, std::string_view text);

/// Reads such a file from the front. Each step consumes what it read and tells whether it read
/// it; a step that fails leaves the reader where it was only when it is a literal.
class CountedTextReader {
public:
    explicit CountedTextReader(std::string_view text) noexcept : rest_(text) {}

    bool literal(std::string_view expected) {
        if (!rest_.starts_with(expected)) return false;
        rest_.remove_prefix(expected.size());
        return true;
    }
    /// A decimal number followed by `end`.
    template <typename Number>
    bool number(Number& value, char end) {
        const auto [past, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (error != std::errc() || past == rest_.data() + rest_.size() || *past != end) return false;
        rest_.remove_prefix(static_cast<std::size_t>(past - rest_.data()) + 1);
        return true;
    }
    /// A counted text; a length that runs past the end of the file fails.
    bool text(std::string& value);
    bool at_end() const noexcept { return rest_.empty(); }
    /// How many bytes are left to read.
    std::size_t rest_size() const noexcept { return rest_.size(); }

private:
    std::string_view rest_;
};

}  // namespace plumewise::foundation::text
