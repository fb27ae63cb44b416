/*
 * Checks header names and values character by character: a name must be a non-empty HTTP token,
 * and a value may hold no control character except tab.
 */
#include "plumewise/foundation/http/header_text.hpp"

#include <algorithm>
#include <cctype>

namespace plumewise::foundation::http {

namespace {

constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";

bool is_token_char(unsigned char c) { return std::isalnum(c) != 0 || kTokenSymbols.find(static_cast<char>(c)) != std::string_view::npos; }

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

bool is_valid_header_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return is_token_char(c); });
}

// An empty value passes, and so do bytes from 0x80 up. CR and LF fail, so a value cannot end its
// line and start another header.
bool is_valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](unsigned char c) { return c != '\t' && is_control(c); });
}

}  // namespace plumewise::foundation::http
