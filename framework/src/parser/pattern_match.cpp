#include "parser/pattern_match.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <memory>

namespace plumewise::framework::parser {

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

PatternCheck search_pattern(std::string_view pattern, std::string_view value) {
    // UTF-8 patterns; classes such as \d and \w stay ASCII. Values from the command line may be
    // any bytes, so invalid UTF-8 in them simply does not match.
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_MATCH_INVALID_UTF,
                      &error_code, &error_offset, nullptr));
    if (!code) {
        std::array<PCRE2_UCHAR, 256> message{};
        pcre2_get_error_message(error_code, message.data(), message.size());
        return PatternInvalid{reinterpret_cast<const char*>(message.data())};
    }
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    const int result =
        pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(value.data()), value.size(), 0, 0, match.get(), nullptr);
    if (result >= 0) return PatternMatched{};
    return PatternNotMatched{};
}

}  // namespace plumewise::framework::parser
