#include "plumewise/agents/sdk/hooks/settings_writer.hpp"

#include <system_error>

#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"

namespace plumewise::agents::sdk::hooks {

namespace fs = std::filesystem;

namespace {

// Random names drawn afresh when taken, so no other writer's temporary file is ever reused.
constexpr int kTempNameAttempts = 16;

// The file the rename must replace: a link's target, so the user's link survives.
fs::path replaced_file(const fs::path& file) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(file, error))) return file;
    if (!fs::exists(file, error)) {
        if (error) throw fs::filesystem_error("cannot follow link", file, error);
        throw SessionHookError::dangling_symlink(file);
    }
    return fs::canonical(file);
}

}  // namespace

void write_config_atomically(const fs::path& file, std::string_view content, const BeforeRename& before_rename) {
    const fs::path target = replaced_file(file);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    foundation::files::AtomicFile replacement(
        target, foundation::files::random_temp_names("." + target.filename().string() + ".tmp-"), kTempNameAttempts);
    replacement.write(content);
    if (before_rename) before_rename(replacement.temp_path());
    replacement.commit();
}

std::string describe_file_error(const fs::filesystem_error& error) {
    std::string text = error.code().message();
    if (!error.path1().empty()) text += ": " + error.path1().string();
    return text;
}

}  // namespace plumewise::agents::sdk::hooks
