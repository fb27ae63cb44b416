#include "plumewise/agents/runtime/tools/tool_path.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <optional>
#include <system_error>

namespace plumewise::agents::runtime::tools {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkHops = 40;

/// Where the absolute, lexically normal `path` leads once every symbolic link in it is followed;
/// components that do not exist are kept as they are. None when links loop or cannot be read.
std::optional<fs::path> real_location(const fs::path& path, int& hops) {
    fs::path real = path.root_path();
    bool missing = false;
    for (const fs::path& part : path.relative_path()) {
        if (part.empty()) continue;  // a trailing separator
        fs::path next = real / part;
        struct stat status {};
        if (!missing && ::lstat(next.c_str(), &status) != 0) missing = true;
        if (missing || !S_ISLNK(status.st_mode)) {
            real = std::move(next);
            continue;
        }
        if (++hops > kMaxLinkHops) return std::nullopt;
        std::error_code error;
        const fs::path target = fs::read_symlink(next, error);
        if (error) return std::nullopt;
        std::optional<fs::path> resolved = real_location((target.is_absolute() ? target : real / target).lexically_normal(), hops);
        if (!resolved) return std::nullopt;
        real = std::move(*resolved);
    }
    return real;
}

bool lies_within(const fs::path& path, const fs::path& root) {
    auto part = path.begin();
    for (const fs::path& root_part : root) {
        if (root_part.empty()) continue;
        if (part == path.end() || *part != root_part) return false;
        ++part;
    }
    return true;
}

/// The first canonical root that holds `real`.
std::optional<fs::path> holding_root(const fs::path& real, const std::vector<fs::path>& roots) {
    for (const fs::path& root : roots) {
        std::error_code error;
        fs::path canonical = fs::canonical(root, error);
        if (!error && lies_within(real, canonical)) return canonical;
    }
    return std::nullopt;
}

}  // namespace

ToolPath resolve_tool_path(std::string_view path, const ToolContext& context) {
    ToolPath resolved;
    const fs::path given(path);
    resolved.candidate = given.is_absolute() ? given : context.cwd / given;
    std::error_code error;
    const fs::path normal = fs::absolute(resolved.candidate, error).lexically_normal();
    if (error) return resolved;
    int hops = 0;
    if (std::optional<fs::path> real = real_location(normal, hops)) {
        resolved.real = std::move(*real);
        if (std::optional<fs::path> root = holding_root(resolved.real, context.allowed_roots)) {
            resolved.allowed = true;
            resolved.root = std::move(*root);
        }
    }
    return resolved;
}

int open_beneath_root(const ToolPath& path, int flags, unsigned mode) {
    // Non-blocking, so that a named pipe the model made cannot hang the run on open.
    flags |= O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const int root = ::open(path.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return -1;
    const fs::path relative = path.real.lexically_relative(path.root);
    const std::string inside = relative.empty() ? "." : relative.string();
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, root, inside.c_str(), &how, sizeof how));
    // Kernels before 5.6 have no openat2: the check above is then all there is.
    if (fd < 0 && errno == ENOSYS) fd = ::open(path.real.c_str(), flags, mode);
    const int saved = errno;
    ::close(root);
    errno = saved;
    return fd;
}

ToolOutput outside_roots(const ToolPath& path) {
    return tool_failure("path '" + path.candidate.string() + "' is outside allowed roots");
}

}  // namespace plumewise::agents::runtime::tools
