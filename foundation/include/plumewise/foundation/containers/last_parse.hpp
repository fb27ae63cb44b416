#pragma once

// A file that several steps of one command read (a project's manifest and lock) is parsed once:
// the last text parsed is kept with what it gave, and the same text again gets that result.
// Any other text is parsed anew, so a file changed meanwhile is never answered from the past.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace plumewise::foundation::containers {

template <class T>
class LastParse {
public:
    /// What `parse(text)` gives, shared with every other caller of the same text; a parse that
    /// throws keeps nothing.
    template <class Parse>
    std::shared_ptr<const T> share(std::string_view text, Parse&& parse) {
        {
            const std::lock_guard lock(mutex_);
            if (value_ && text == text_) return value_;
        }
        auto value = std::make_shared<const T>(std::forward<Parse>(parse)(text));
        const std::lock_guard lock(mutex_);
        text_.assign(text);
        value_ = value;
        return value;
    }

    /// A copy of the same, for a caller that changes it.
    template <class Parse>
    T get(std::string_view text, Parse&& parse) {
        return *share(text, std::forward<Parse>(parse));
    }

private:
    std::mutex mutex_;
    std::string text_;
    std::shared_ptr<const T> value_;
};

}  // namespace plumewise::foundation::containers
