#include "plumewise/framework/utf8.hpp"

#include <cstddef>

namespace plumewise::framework::util {

namespace {

struct Sequence {
    std::size_t length;  // bytes consumed: the whole sequence, or the ill-formed prefix (at least 1)
    bool valid;
};

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Reads one sequence at `at` following the table of well-formed UTF-8 byte sequences: the lead
// byte fixes the length and the allowed range of the second byte.
Sequence read_sequence(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {1, true};

    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;   // overlong
        if (lead == 0xED) second_high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;   // overlong
        if (lead == 0xF4) second_high = 0x8F;  // past U+10FFFF
    } else {
        return {1, false};
    }

    std::size_t consumed = 1;
    for (; consumed < length; ++consumed) {
        if (at + consumed >= text.size()) return {consumed, false};
        const unsigned char next = byte(at + consumed);
        const bool fits = consumed == 1 ? next >= second_low && next <= second_high : is_continuation(next);
        if (!fits) return {consumed, false};
    }
    return {length, true};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Sequence sequence = read_sequence(text, at);
        if (!sequence.valid) return false;
        at += sequence.length;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Sequence sequence = read_sequence(text, at);
        if (sequence.valid) {
            shown.append(text.substr(at, sequence.length));
        } else {
            shown.append(kReplacement);
        }
        at += sequence.length;
    }
    return shown;
}

}  // namespace plumewise::framework::util
