/*
 * Compiles a pattern once, in UTF mode with Unicode character properties, and tests subjects
 * against it. The object owns the compiled code from constructor to destructor; a pattern that
 * does not compile throws with the library's message.
 */
#include "plumewise/foundation/text/pcre2_pattern.hpp"

// Must come before the include, where it maps the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace plumewise::foundation::text {

namespace {

pcre2_code* as_code(void* code) { return static_cast<pcre2_code*>(code); }

}  // namespace

Pcre2Pattern::Pcre2Pattern(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP, &error,
                          &offset, nullptr);
    if (code_ == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw std::invalid_argument(reinterpret_cast<const char*>(message));
    }
}

Pcre2Pattern::~Pcre2Pattern() { pcre2_code_free(as_code(code_)); }

bool Pcre2Pattern::matches(std::string_view subject) const {
    // Created for each call, so that concurrent matches share only the compiled code, which
    // matching does not change.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(as_code(code_), nullptr);
    if (data == nullptr) throw std::bad_alloc();
    const char* bytes = subject.empty() ? "" : subject.data();  // PCRE2 10.42 refuses a null subject
    int result = pcre2_match(as_code(code_), reinterpret_cast<PCRE2_SPTR>(bytes), subject.size(), 0, 0, data, nullptr);
    pcre2_match_data_free(data);
    // Every negative result, be it no match or an error such as ill-formed UTF-8 in the subject,
    // reads as false.
    return result >= 0;
}

}  // namespace plumewise::foundation::text
