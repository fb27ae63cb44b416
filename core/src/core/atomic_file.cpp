#include "plumewise/core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/random_name.hpp"
#include "plumewise/framework/unique_fd.hpp"

namespace plumewise::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempPrefix = ".plumewise-tmp-";
// Names are random; running out of attempts means something else is filling the folder.
constexpr int kNameAttempts = 100;

[[noreturn]] void throw_os_error(int error) { throw std::system_error(error, std::system_category()); }

/// A freshly created temporary file that is deleted again unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& folder) {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            fs::path candidate = folder / (std::string(kTempPrefix) + random_letters_and_digits(6));
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                fd_ = framework::UniqueFd(fd);
                path_ = std::move(candidate);
                return;
            }
            if (errno != EEXIST) throw_os_error(errno);
        }
        throw_os_error(EEXIST);
    }
    ~TemporaryFile() {
        fd_.close();
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                throw_os_error(errno);
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void copy_mode_of(const fs::path& target) {
        struct stat existing {};
        if (::stat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return;
        if (::fchmod(fd_.get(), existing.st_mode & 07777) != 0) throw_os_error(errno);
    }

    /// Syncs the content to the disk, then renames the file over `target`.
    void commit_as(const fs::path& target) {
        if (::fsync(fd_.get()) != 0) throw_os_error(errno);
        if (!fd_.close()) throw_os_error(errno);
        if (::rename(path_.c_str(), target.c_str()) != 0) throw_os_error(errno);
        path_.clear();
    }

private:
    framework::UniqueFd fd_;
    fs::path path_;
};

/// Makes the rename itself durable. Best effort: the new content is already in place and
/// readable, so a failure here must not report the write as failed.
void sync_folder(const fs::path& folder) {
    framework::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

}  // namespace

void write_file_atomic(const fs::path& target, std::string_view bytes) {
    fs::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    } else {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) throw std::system_error(error);
    }
    TemporaryFile temporary(folder);
    temporary.write_all(bytes);
    temporary.copy_mode_of(target);
    temporary.commit_as(target);
    sync_folder(folder);
}

}  // namespace plumewise::core
