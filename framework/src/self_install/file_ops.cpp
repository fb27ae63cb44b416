#include "plumewise/framework/self_install/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plumewise/foundation/files/copy_file_contents.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

bool FileOps::exists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

std::error_code FileOps::create_directories(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    return error;
}

std::error_code FileOps::rename(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    return error;
}

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

// Copied by hand so that a full disk reports itself as one (the library's copy calls a short
// copy an I/O error), and flushed, so that a later rename never publishes a cut file.
std::error_code FileOps::copy(const fs::path& from, const fs::path& to) {
    const foundation::files::UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) return last_error();
    struct stat status {};
    if (::fstat(source.get(), &status) != 0) return last_error();
    foundation::files::UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!target) return last_error();
    if (const std::error_code error = foundation::files::copy_file_contents(source.get(), target.get())) return error;
    if (::fchmod(target.get(), status.st_mode & 07777) != 0 || ::fsync(target.get()) != 0) return last_error();
    if (!target.close()) return last_error();
    return {};
}

std::error_code FileOps::remove(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
    return error;
}

std::error_code FileOps::create_new(const fs::path& path, std::string_view content) {
    const foundation::files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) return {errno, std::generic_category()};
    // The content only helps a reader; a short write leaves a lock that is still held.
    [[maybe_unused]] const ssize_t written = ::write(fd.get(), content.data(), content.size());
    return {};
}

void FileOps::remove_zone_identifier(const fs::path& path) {
#ifdef _WIN32
    std::error_code ignored;
    fs::remove(fs::path(path.native() + L":Zone.Identifier"), ignored);
#else
    (void)path;
#endif
}

FileOps& system_file_ops() {
    static FileOps ops;
    return ops;
}

}  // namespace plumewise::framework::self_install
