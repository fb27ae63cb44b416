#pragma once

// A file that several steps of one command read (a project's manifest and lock) is parsed once:
// the last text parsed is kept with what it gave, and the same text again gets a copy of that.
// Any other text is parsed anew, so a file changed meanwhile is never answered from the past.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace plumewise::foundation::containers {

template <class T>
class LastParse {
public:
    /// What `parse(text)` gives; a parse that throws keeps nothing.
    template <class Parse>
    T get(std::string_view text, Parse&& parse) {
        {
            const std::lock_guard lock(mutex_);
            if (value_ && text == text_) return *value_;
        }
        T value = std::forward<Parse>(parse)(text);
        const std::lock_guard lock(mutex_);
        text_.assign(text);
        value_ = value;
        return value;
    }

private:
    std::mutex mutex_;
    std::string text_;
    std::optional<T> value_;
};

}  // namespace plumewise::foundation::containers
