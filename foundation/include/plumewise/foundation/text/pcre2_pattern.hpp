#pragma once

#include <string>
#include <string_view>

namespace plumewise::foundation::text {

/// A PCRE2 pattern compiled once in UTF mode with Unicode properties for \w, \d and classes.
/// Matching is thread-safe; each call uses its own match data.
class Pcre2Pattern {
public:
    /// Throws std::invalid_argument with PCRE2's message when the pattern does not compile.
    explicit Pcre2Pattern(std::string_view pattern);
    ~Pcre2Pattern();
    Pcre2Pattern(const Pcre2Pattern&) = delete;
    Pcre2Pattern& operator=(const Pcre2Pattern&) = delete;

    /// True when the pattern matches somewhere in `subject`; malformed UTF-8 never matches.
    bool matches(std::string_view subject) const;

private:
    void* code_;
};

}  // namespace plumewise::foundation::text
