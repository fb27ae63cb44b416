#pragma once

// UTF-8: validation, decoding, lossy conversion for messages, and the few Unicode-aware text
// operations the program needs (white space, simple lower-casing).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plumewise::foundation::text {

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// `text` with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
/// ill-formed subpart, so that bytes of unknown encoding can be shown in a message.
std::string to_utf8_lossy(std::string_view text);

/// Decodes the code point that starts at `text[pos]` and advances `pos` past it; none when the
/// bytes there are not well-formed UTF-8 (then `pos` is left alone).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

/// The characters of `text`: its code points, each ill-formed byte counting as one.
std::size_t count_characters(std::string_view text);

/// The first `count` characters of `text` (as count_characters counts them), or all of it.
std::string_view leading_characters(std::string_view text, std::size_t count);

/// `text` followed by blanks up to `width` characters (as count_characters counts them); a longer
/// text stays whole.
std::string pad_to_characters(std::string_view text, std::size_t width);

/// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

/// True when `text` equals `lower` (lower-case ASCII) with ASCII letters compared without case.
bool equals_ascii_lower(std::string_view text, std::string_view lower);

/// True when `a` and `b` are equal with ASCII letters compared without case (other bytes as they
/// are, whatever the locale): header names, host names, encodings.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

/// The order of `a` and `b` with ASCII letters compared without case, for maps keyed that way.
bool less_ignoring_ascii_case(std::string_view a, std::string_view b);

/// `text` with its ASCII letters lower-cased and every other byte kept.
std::string to_lower_ascii(std::string_view text);

/// True when `text` is empty or holds only ASCII white space (space, \t, \n, \v, \f, \r).
bool is_ascii_blank(std::string_view text);

/// `text` without leading and trailing ASCII white space (the bytes is_ascii_blank counts).
std::string_view trim_ascii_white_space(std::string_view text);

/// The Unicode White_Space property (not the C locale's isspace).
bool is_unicode_white_space(char32_t c);

/// `text` without leading and trailing Unicode white space. Text that is not valid UTF-8 is
/// trimmed only up to the first malformed byte from either side.
std::string_view trim_unicode_white_space(std::string_view text);

/// The largest position at most `at` (and at most the size) that does not fall inside a
/// character, so that `text.substr(0, result)` never cuts one in half.
std::size_t floor_char_boundary(std::string_view text, std::size_t at);

/// `text` lower-cased code point by code point with the C.UTF-8 locale's simple case mapping;
/// ill-formed bytes are kept as they are.
std::string to_lower_unicode(std::string_view text);

}  // namespace plumewise::foundation::text
