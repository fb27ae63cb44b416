/*
 * Writes and reads strings as a byte count, a space, the bytes and a newline, so the bytes may
 * themselves hold spaces or newlines.
 */
#include "plumewise/foundation/text/counted_text.hpp"

namespace plumewise::foundation::text {

void append_counted_text(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += ' ';
    out += text;
    out += '\n';
}

bool CountedTextReader::text(std::string& value) {
    std::size_t length = 0;
    // An equal length is refused too, as the newline must still follow the bytes.
    if (!number(length, ' ') || length >= rest_.size() || rest_[length] != '\n') return false;
    value.assign(rest_.substr(0, length));
    rest_.remove_prefix(length + 1);
    return true;
}

}  // namespace plumewise::foundation::text
