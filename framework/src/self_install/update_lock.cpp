#include "plumewise/framework/self_install/update_lock.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

std::optional<pid_t> recorded_pid(const fs::path& lock) {
    std::optional<std::string> text;
    try {
        text = foundation::files::read_file_capped(lock, 64);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    if (!text) return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), pid);
    if (error != std::errc{} || pid <= 0 || std::string_view(end, text->data() + text->size()) != "\n") {
        return std::nullopt;
    }
    return pid;
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// A lock is left behind only by a process that died: an update may run longer than the age
// limit (three long downloads and a probe), and must not lose its lock then.
bool is_stale(const fs::path& lock) {
    std::error_code error;
    const fs::file_time_type modified = fs::last_write_time(lock, error);
    if (error) return false;
    const fs::file_time_type now = fs::file_time_type::clock::now();
    if (modified > now || now - modified <= kUpdateLockStaleAfter) return false;
    const std::optional<pid_t> pid = recorded_pid(lock);
    return !pid || !process_alive(*pid);
}

}  // namespace

void UpdateLock::release() noexcept {
    if (path_.empty()) return;
    static_cast<void>(ops_->remove(path_));
    path_.clear();
}

UpdateLock acquire_update_lock(const fs::path& directory, std::string_view app_name, FileOps& ops) {
    const fs::path lock = directory / ("." + std::string(app_name) + ".lock");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::error_code error = ops.create_new(lock, std::to_string(::getpid()) + "\n");
        if (!error) return UpdateLock(lock, ops);
        if (error != std::errc::file_exists) throw SelfInstallError::io("cannot create the update lock", lock, system_text(error));
        if (!is_stale(lock)) break;
        static_cast<void>(ops.remove(lock));
    }
    throw SelfInstallError::update_locked(lock);
}

}  // namespace plumewise::framework::self_install
