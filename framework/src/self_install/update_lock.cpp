#include "plumewise/framework/self_install/update_lock.hpp"

#include <unistd.h>

#include <charconv>
#include <optional>

#include "plumewise/foundation/files/process_owner.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/framework/self_install/stale_files.hpp"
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

}  // namespace

// An update may run longer than the age limit (three long downloads and a probe) and must not
// lose its lock then; one whose process is gone holds nothing, however young. A lock without a
// readable id may be one whose writer has not written it yet, so only age frees it.
bool is_abandoned_update_lock(const fs::path& lock) {
    if (const std::optional<pid_t> pid = recorded_pid(lock)) return !foundation::files::ProcessOwner{*pid, 0}.running();
    std::error_code error;
    const fs::file_time_type modified = fs::last_write_time(lock, error);
    if (error) return false;
    const fs::file_time_type now = fs::file_time_type::clock::now();
    return modified <= now && now - modified > kUpdateLockStaleAfter;
}

void UpdateLock::release() noexcept {
    if (path_.empty()) return;
    static_cast<void>(ops_->remove(path_));
    path_.clear();
}

void note_removed_staging(const UpdateLock& lock, std::vector<std::string>& notes) {
    for (const fs::path& staging : lock.removed_staging()) {
        notes.push_back("removed " + display_path(staging) + ", left by an update that did not finish");
    }
}

UpdateLock acquire_update_lock(const fs::path& directory, std::string_view app_name,
                               foundation::platform::Platform platform, FileOps& ops) {
    const fs::path lock = directory / ("." + std::string(app_name) + ".lock");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::error_code error = ops.create_new(lock, std::to_string(::getpid()) + "\n");
        if (!error) {
            return UpdateLock(lock, ops, remove_abandoned_staging(directory, app_name, platform));
        }
        if (error != std::errc::file_exists) throw SelfInstallError::io("cannot create the update lock", lock, system_text(error));
        if (!is_abandoned_update_lock(lock)) break;
        static_cast<void>(ops.remove(lock));
    }
    throw SelfInstallError::update_locked(lock);
}

}  // namespace plumewise::framework::self_install
