#pragma once

// Lines of a byte stream that arrives in pieces (a pipe, a response body). Line ends are looked
// for only in the bytes just received, so a stream costs linear time however it is cut, and a
// line never makes the splitter hold more than its longest allowed line.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace plumewise::foundation::text {

class LineSplitter {
public:
    /// A line longer than `max_line` bytes is cut: its first `max_line` bytes are given as the line
    /// and the rest, its line feed included, is dropped and counted.
    explicit LineSplitter(std::size_t max_line = std::numeric_limits<std::size_t>::max()) : max_line_(max_line) {}

    /// Calls `on_line(std::string_view line, std::size_t cut)` for each line that `bytes` completes,
    /// in order: the line with its line feed (none when cut), and the bytes cut from it. The view
    /// lasts until the call returns. A line that spanned pieces goes to `on_line(std::string&&,
    /// std::size_t)` instead when `on_line` takes that, so that a long line is never copied. `on_line` returns false to stop; feed then returns false and
    /// the rest of `bytes` is dropped.
    template <class OnLine>
    bool feed(std::string_view bytes, OnLine&& on_line) {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            if (end == std::string_view::npos) {
                hold(bytes);
                return true;
            }
            const std::string_view piece = bytes.substr(0, end + 1);
            bytes.remove_prefix(end + 1);
            if (pending_.empty() && cut_ == 0 && piece.size() <= max_line_) {
                if (!on_line(piece, std::size_t{0})) return false;  // the common case: no copy
                continue;
            }
            hold(piece);
            if (!give_pending(on_line)) return false;
        }
        return true;
    }

    /// At the end of the stream: the last line, which has no line feed, when there is one.
    template <class OnLine>
    bool finish(OnLine&& on_line) {
        if (pending_.empty() && cut_ == 0) return true;
        return give_pending(on_line);
    }

    /// Bytes held of a line not yet complete.
    std::size_t pending() const { return pending_.size(); }

private:
    void hold(std::string_view piece) {
        const std::size_t room = max_line_ - pending_.size();
        if (piece.size() > room) {
            cut_ += piece.size() - room;
            piece = piece.substr(0, room);
        }
        if (pending_.size() + piece.size() > std::max(pending_.capacity(), kKeptRoom) && max_line_ <= kLongestRoom) {
            widen_to_longest_line();
        }
        pending_.append(piece);
    }

    // A line past 1 MiB gets room for the longest line at once: doubling would copy it again and
    // again, holding it twice while it does, and could ask for twice the line limit. Room not yet
    // filled takes no memory.
    void widen_to_longest_line() {
        std::string room;
        room.reserve(max_line_);  // on an empty string: exactly this much
        room.append(pending_);
        pending_.swap(room);
    }

    template <class OnLine>
    bool give_pending(OnLine& on_line) {
        bool more;
        if constexpr (std::is_invocable_v<OnLine&, std::string&&, std::size_t>) {
            // A receiver that keeps the line takes the held bytes without a copy.
            more = on_line(std::move(pending_), cut_);
            pending_ = std::string();
        } else {
            more = on_line(std::string_view(pending_), cut_);
            // A long line's room is given back rather than held for the rest of the stream.
            if (pending_.capacity() > kKeptRoom) pending_ = std::string();
            pending_.clear();
        }
        cut_ = 0;
        return more;
    }

    static constexpr std::size_t kKeptRoom = 1024 * 1024;
    // Past this, a long line's room grows as it fills.
    static constexpr std::size_t kLongestRoom = std::size_t{1} << 30;

    std::size_t max_line_;
    std::string pending_;
    std::size_t cut_ = 0;
};

}  // namespace plumewise::foundation::text
