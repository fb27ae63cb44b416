#pragma once

// A reader of JSON text without a document, for the few members of a chunk the decoder takes. It
// accepts a text only where the strict parser (foundation/json) accepts it too: every `false`
// means "not read here", never "invalid", and the strict reader then decides.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plumewise::agents::runtime::chat {

/// A string as written between its quotation marks, checked when it was scanned.
struct RawText {
    std::string_view raw;
    bool escaped = false;
};

/// The text a checked string stands for, its escapes decoded.
std::string text_of(const RawText& text);
/// The same into `out`, which keeps its room.
void assign_text(std::string& out, const RawText& text);

class JsonScanner {
public:
    explicit JsonScanner(std::string_view text, std::size_t from = 0)
        : text_(text), at_(text.data() + from), end_(text.data() + text.size()) {}

    std::size_t offset() const { return static_cast<std::size_t>(at_ - text_.data()); }

    void skip_blanks() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }

    bool take(char c) {
        skip_blanks();
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }

    bool at_end() {
        skip_blanks();
        return at_ == end_;
    }

    /// Reads an object, handing each key to `member` with the scanner before the member's value.
    /// Keys are compared as written, so one with an escape is not read, nor is a key given twice.
    template <class Member>
    bool object(Member&& member) {
        if (!take('{')) return false;
        if (take('}')) return true;
        std::array<std::string_view, kMaxMembers> keys;
        std::size_t count = 0;
        do {
            skip_blanks();
            RawText key;
            if (!string(key) || key.escaped || count == keys.size()) return false;
            for (std::size_t i = 0; i < count; ++i) {
                if (keys[i] == key.raw) return false;
            }
            keys[count++] = key.raw;
            if (!take(':')) return false;
            skip_blanks();
            if (!member(key.raw)) return false;
        } while (take(','));
        return take('}');
    }

    template <class Element>
    bool array(Element&& element) {
        if (!take('[')) return false;
        if (take(']')) return true;
        do {
            skip_blanks();
            if (!element()) return false;
        } while (take(','));
        return take(']');
    }

    /// A null value leaves the member absent; anything else goes to `read`.
    template <class Read>
    bool nullable(Read&& read) {
        if (at_ < end_ && *at_ == 'n') return word("null");
        return read();
    }

    /// A string or null.
    bool text(std::optional<RawText>& out);
    /// A count or null: digits alone, within 64 bits.
    bool count(std::optional<std::uint64_t>& out);
    /// Any value, nested at most a few levels.
    bool skip_value(std::size_t depth = 0);
    /// A string, its quotation marks included.
    bool string(RawText& out);

private:
    static constexpr std::size_t kMaxMembers = 16;
    static constexpr std::size_t kMaxDepth = 16;

    bool word(std::string_view expected);
    bool escape();
    std::optional<std::uint32_t> unicode_escape();
    bool whole_number(std::uint64_t& value);
    bool number();
    std::size_t skip_digits();

    std::string_view text_;
    const char* at_;
    const char* end_;
};

}  // namespace plumewise::agents::runtime::chat
