#pragma once

// The process that owns what it leaves on disk, written into the names of its scratch folders so
// that a later run can tell the leftovers of a process that was killed from those of one that is
// still at work.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace plumewise::foundation::files {

struct ProcessOwner {
    pid_t pid = 0;
    /// When the process started, in clock ticks after boot; 0 when not known. With it, an id the
    /// system has since given to another process is not taken for the owner.
    std::uint64_t started = 0;
    /// Where the id means something: the PID namespace (the inode of /proc/self/ns/pid) and the
    /// boot (the first eight digits of the boot id) the process runs in; 0 and empty when not
    /// known. A process in a container of the same account, or on another machine that shares
    /// the temporary folder, has ids of its own that this process cannot look up.
    std::uint64_t pid_namespace = 0;
    std::string boot;

    /// This process.
    static ProcessOwner self();

    /// "<pid>-<started>-n<namespace>-b<boot>", "<pid>-<started>" when where the id means
    /// something is not known, or "<pid>" when the start time is not known either.
    std::string tag() const;
    /// Reads a tag at the start of `text`: the owner and the length of the tag, or nothing when
    /// `text` does not start with one.
    static std::optional<std::pair<ProcessOwner, std::size_t>> read_tag(std::string_view text);

    /// Whether the owner still runs: a process with its id exists, is not a zombie, and, when the
    /// start time is known, started then. A process of another account counts as running, and so
    /// does one of another PID namespace or boot, which cannot be looked up from here.
    bool running() const;

    bool operator==(const ProcessOwner&) const = default;
};

}  // namespace plumewise::foundation::files
