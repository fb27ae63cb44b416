#pragma once

// A file that several steps of one command read (a project's manifest and lock) is parsed once:
// the last text parsed is kept with what it gave, and the same text again gets that result.
// Any other text is parsed anew, so a file changed meanwhile is never answered from the past.

#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "plumewise/foundation/files/stat_signature.hpp"

namespace plumewise::foundation::containers {

template <class T>
class LastParse {
public:
    /// What `parse(text)` gives, shared with every other caller of the same text; a parse that
    /// throws keeps nothing.
    template <class Parse>
    std::shared_ptr<const T> share(std::string_view text, Parse&& parse) {
        if (auto kept = kept_for(text)) return kept;
        return keep(std::string(text), std::forward<Parse>(parse), std::nullopt);
    }

    /// share() over the text `read(path)` gives of the file at `path`. While the file keeps the
    /// stat signature it had when its text was last read here, and that signature was not racy,
    /// the file is not read again: an unchanged signature means unchanged bytes. A link, or a
    /// file the stat cannot see, is always read. A caller that comes while another reads the same
    /// path waits for that reading and shares its result where the file is still the one read,
    /// rather than parsing it a second time beside it.
    template <class Read, class Parse>
    std::shared_ptr<const T> share_file(const std::filesystem::path& path, Read&& read, Parse&& parse) {
        const std::int64_t taken_at = files::signature_clock_now();
        std::optional<ReadFile> file;
        if (const auto signature = files::stat_signature_at(AT_FDCWD, path.c_str());
            signature && S_ISREG(signature->mode) && !files::is_racy(*signature, taken_at)) {
            file.emplace(ReadFile{path, *signature});
        }
        const Reading reading(*this, path);
        {
            const std::lock_guard lock(mutex_);
            if (value_ && file && file_ && *file_ == *file) return value_;
        }
        std::string text = std::forward<Read>(read)(path);
        if (auto kept = kept_for(text)) {
            const std::lock_guard lock(mutex_);
            if (kept == value_) file_ = std::move(file);
            return kept;
        }
        return keep(std::move(text), std::forward<Parse>(parse), std::move(file));
    }

    /// A copy of the same, for a caller that changes it.
    template <class Parse>
    T get(std::string_view text, Parse&& parse) {
        return *share(text, std::forward<Parse>(parse));
    }

private:
    /// The file a kept text was read from, with its signature taken just before the reading.
    struct ReadFile {
        std::filesystem::path path;
        files::StatSignature signature;
        bool operator==(const ReadFile&) const = default;
    };

    /// Marks `path` as being read while it lives, after any other reading of it has ended.
    class Reading {
    public:
        Reading(LastParse& owner, const std::filesystem::path& path) : owner_(owner), path_(path) {
            std::unique_lock lock(owner_.mutex_);
            owner_.read_ended_.wait(lock, [&] { return !owner_.reading_.contains(path_); });
            owner_.reading_.insert(path_);
        }
        ~Reading() {
            {
                const std::lock_guard lock(owner_.mutex_);
                owner_.reading_.erase(path_);
            }
            owner_.read_ended_.notify_all();
        }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        LastParse& owner_;
        const std::filesystem::path& path_;
    };

    std::shared_ptr<const T> kept_for(std::string_view text) {
        const std::lock_guard lock(mutex_);
        return value_ && text == text_ ? value_ : nullptr;
    }

    // The text is taken, not copied: a lock's is hundreds of kilobytes.
    template <class Parse>
    std::shared_ptr<const T> keep(std::string text, Parse&& parse, std::optional<ReadFile> file) {
        auto value = std::make_shared<const T>(std::forward<Parse>(parse)(std::string_view(text)));
        const std::lock_guard lock(mutex_);
        text_ = std::move(text);
        value_ = value;
        file_ = std::move(file);
        return value;
    }

    std::mutex mutex_;
    std::condition_variable read_ended_;
    std::set<std::filesystem::path> reading_;  ///< the paths being read and parsed now
    std::string text_;
    std::shared_ptr<const T> value_;
    std::optional<ReadFile> file_;  ///< none: the text came from elsewhere, or its file's signature was racy
};

}  // namespace plumewise::foundation::containers
