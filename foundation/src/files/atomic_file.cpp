#include "plumewise/foundation/files/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "plumewise/foundation/files/process_owner.hpp"
#include "plumewise/foundation/files/random_name.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::foundation::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_io(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

fs::path folder_of(const fs::path& target) {
    fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The rename is only durable once the folder's entry is on disk too. A folder that cannot be
// opened for reading, or a file system that cannot sync folders, leaves it to the system.
void sync_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return;
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) throw_io("cannot flush folder", folder, errno);
}

#ifdef PLUMEWISE_TEST_FULL_DISK
// A full disk, for tests: PLUMEWISE_TEST_FULL_DISK_AT names a file whose write finds no space, and
// neither does any write after it in this process.
bool disk_full_for(const fs::path& target) {
    static std::atomic<bool> full{false};
    const char* name = std::getenv("PLUMEWISE_TEST_FULL_DISK_AT");
    if (name != nullptr && *name != '\0' && target.filename() == name) full = true;
    return full;
}
#else
constexpr bool disk_full_for(const fs::path&) { return false; }
#endif

// "{name}.tmp.{owner}.{counter}", where name is the target's file name, or `fallback` when it has
// none or it is not UTF-8.
std::string temp_name(const fs::path& target, const std::string& fallback, const std::string& owner,
                      TempCounter& counter) {
    std::string name = target.filename().native();
    if (name.empty() || !text::is_valid_utf8(name)) name = fallback;
    return name + ".tmp." + owner + "." + std::to_string(counter.next());
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The owner in a temporary file's name "{name}.tmp.{owner tag}.{counter}" for one of `names`.
std::optional<ProcessOwner> temp_file_owner(std::string_view file, std::span<const std::string_view> names) {
    for (const std::string_view name : names) {
        if (!file.starts_with(name) || !file.substr(name.size()).starts_with(".tmp.")) continue;
        const std::string_view rest = file.substr(name.size() + 5);
        const auto tag = ProcessOwner::read_tag(rest);
        if (!tag) continue;
        const std::string_view counter = rest.substr(tag->second);
        if (counter.starts_with('.') && all_digits(counter.substr(1))) return tag->first;
    }
    return std::nullopt;
}

// The temporary files of AtomicFiles not yet committed or discarded. Never destroyed: the list
// is read while the program ends.
struct OpenTemporaries {
    std::mutex mutex;
    std::set<fs::path> paths;
    bool ended = false;  ///< the program is ending: no temporary file is made any more
};

OpenTemporaries& open_temporaries() {
    static auto* open = new OpenTemporaries;
    return *open;
}

void note_closed(const fs::path& path) {
    OpenTemporaries& open = open_temporaries();
    const std::lock_guard lock(open.mutex);
    open.paths.erase(path);
}

bool own_regular_file(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

TempCounter& process_temp_counter() {
    static TempCounter counter;
    return counter;
}

TempNamePolicy numbered_temp_names(std::string fallback_name, TempCounter& counter) {
    return [fallback_name = std::move(fallback_name), &counter](const fs::path& target) {
        return temp_name(target, fallback_name, std::to_string(::getpid()), counter);
    };
}

TempNamePolicy owned_temp_names(std::string fallback_name, TempCounter& counter) {
    return [fallback_name = std::move(fallback_name), &counter](const fs::path& target) {
        return temp_name(target, fallback_name, ProcessOwner::self().tag(), counter);
    };
}

std::size_t remove_orphaned_temp_files(const fs::path& folder, std::span<const std::string_view> names) {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().native();
        const std::optional<ProcessOwner> owner = temp_file_owner(name, names);
        if (!owner || !own_regular_file(it->path()) || owner->running()) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

void remove_temp_files_left_at_end() {
    OpenTemporaries& open = open_temporaries();
    const std::lock_guard lock(open.mutex);
    open.ended = true;
    for (const fs::path& path : open.paths) ::unlink(path.c_str());
    open.paths.clear();
}

TempNamePolicy random_temp_names(std::string prefix) {
    return [prefix = std::move(prefix)](const fs::path&) { return prefix + random_letters_and_digits(6); };
}

AtomicFile::AtomicFile(fs::path target, const TempNamePolicy& temp_names, int name_attempts)
    : target_(std::move(target)) {
    const fs::path folder = folder_of(target_);
    // O_NOFOLLOW: a link planted under the temporary name must not redirect the write. With
    // redraws the file must be new as well (O_EXCL), and a taken name makes the policy draw again.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (name_attempts > 1 ? O_EXCL : O_TRUNC);
    // Made and listed in one step, so that a program ending on a signal meanwhile cannot leave the
    // file; once the end came no file is made.
    OpenTemporaries& open = open_temporaries();
    const std::lock_guard lock(open.mutex);
    for (int attempt = 0;; ++attempt) {
        temp_path_ = folder / temp_names(target_);
        if (open.ended) throw_io("cannot create temporary file", temp_path_, ECANCELED);
        fd_ = ::open(temp_path_.c_str(), flags, 0666);
        if (fd_ >= 0) break;
        if (errno != EEXIST || attempt + 1 >= name_attempts) throw_io("cannot create temporary file", temp_path_, errno);
    }
    temp_exists_ = true;
    open.paths.insert(temp_path_);
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::set_mode(fs::perms mode) {
    if (fd_ < 0) throw_io("cannot set mode of temporary file", temp_path_, EBADF);
    if (::fchmod(fd_, static_cast<mode_t>(mode) & 07777) != 0) fail("cannot set mode of temporary file", temp_path_);
    mode_set_ = true;
}

void AtomicFile::write(std::string_view data) {
    if (fd_ < 0) throw_io("cannot write temporary file", temp_path_, EBADF);
    if (disk_full_for(target_)) {
        errno = ENOSPC;
        fail("cannot write temporary file", temp_path_);
    }
    while (!data.empty()) {
        const ssize_t written = ::write(fd_, data.data(), data.size());
        if (written >= 0) {
            data.remove_prefix(static_cast<std::size_t>(written));
        } else if (errno != EINTR) {
            fail("cannot write temporary file", temp_path_);
        }
    }
}

void AtomicFile::commit(Flush flush) {
    if (fd_ < 0) throw_io("cannot commit temporary file", temp_path_, EBADF);
    if (!mode_set_) keep_mode_of_target();
    if (flush == Flush::ToDisk && ::fsync(fd_) != 0) fail("cannot flush temporary file", temp_path_);
    // close() reports write errors that some file systems only notice now.
    if (::close(std::exchange(fd_, -1)) != 0) fail("cannot close temporary file", temp_path_);
    if (::rename(temp_path_.c_str(), target_.c_str()) != 0) fail("cannot replace file", target_);
    temp_exists_ = false;
    note_closed(temp_path_);
    if (flush == Flush::ToDisk) sync_folder(folder_of(target_));
}

void AtomicFile::keep_mode_of_target() {
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return;
    if (::fchmod(fd_, existing.st_mode & 07777) != 0) fail("cannot set mode of temporary file", temp_path_);
}

void AtomicFile::fail(const char* what, const fs::path& path) {
    const int error = errno;
    discard();
    throw_io(what, path, error);
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (temp_exists_) {
        ::unlink(temp_path_.c_str());
        temp_exists_ = false;
        note_closed(temp_path_);
    }
}

void write_file_atomically(const fs::path& target, std::string_view content, const TempNamePolicy& temp_names,
                           int name_attempts) {
    AtomicFile file(target, temp_names, name_attempts);
    file.write(content);
    file.commit();
}

void write_file_atomically(const fs::path& target, std::string_view content, const TempNamePolicy& temp_names,
                           int name_attempts, fs::perms mode) {
    AtomicFile file(target, temp_names, name_attempts);
    file.set_mode(mode);
    file.write(content);
    file.commit();
}

void create_file_whole(const fs::path& target, std::string_view content, const TempNamePolicy& temp_names,
                       int name_attempts) {
    const fs::path folder = folder_of(target);
    if (disk_full_for(target)) throw_io("cannot write file", target, ENOSPC);
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!fd) {
        if (errno != EOPNOTSUPP && errno != EISDIR) throw_io("cannot create file", target, errno);
        write_file_atomically(target, content, temp_names, name_attempts);
        return;
    }
    while (!content.empty()) {
        const ssize_t written = ::write(fd.get(), content.data(), content.size());
        if (written >= 0) {
            content.remove_prefix(static_cast<std::size_t>(written));
        } else if (errno != EINTR) {
            throw_io("cannot write file", target, errno);
        }
    }
    if (::fsync(fd.get()) != 0) throw_io("cannot flush file", target, errno);
    const std::string unnamed = "/proc/self/fd/" + std::to_string(fd.get());
    if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        throw_io("cannot create file", target, errno);
    }
    sync_folder(folder);
}

}  // namespace plumewise::foundation::files
