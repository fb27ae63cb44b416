/*
 * Works out which application folders a purge may delete, but deletes nothing itself.
 * check_purge_dir joins the application name to the configured base folders, drops duplicates and
 * passes the results to purge_refusal. One refusal throws for the whole list, so the caller gets a
 * fully checked list or none. The path helpers follow the context's platform, not the one this
 * build runs on.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/framework/self_install/self_uninstall.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

// A Windows context's paths are read as text: this build may not be the platform it describes.
std::string windows_text(const fs::path& path) {
    std::string text = foundation::text::to_utf8_lossy(path.native());
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Counts the root without the separator after it: 2 for C:\app, and 14 for \\server\share\app,
// where server and share together form the root. An unfinished \\server is all root.
std::size_t windows_root_length(const std::string& text) {
    if (text.starts_with("\\\\")) {
        std::size_t end = text.find('\\', 2);
        end = end == std::string::npos ? text.size() : text.find('\\', end + 1);
        return end == std::string::npos ? text.size() : end;
    }
    if (text.size() >= 2 && text[1] == ':') return 2;
    return 0;
}

// The components after the path's root, in order.
std::vector<std::string> relative_parts(const fs::path& path, foundation::platform::Platform platform) {
    std::vector<std::string> parts;
    if (platform != foundation::platform::Platform::Windows) {
        for (const fs::path& part : path.relative_path()) {
            if (!part.empty()) parts.push_back(foundation::text::to_utf8_lossy(part.native()));
        }
        return parts;
    }
    const std::string text = windows_text(path);
    std::size_t start = windows_root_length(text);
    while (start < text.size()) {
        std::size_t end = text.find('\\', start);
        if (end == std::string::npos) end = text.size();
        // Doubled, leading and trailing separators leave empty pieces, which are skipped: C:\a\\b
        // gives a and b.
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<fs::path> parent_of(const fs::path& path, foundation::platform::Platform platform) {
    // A path with nothing below its root has no parent, which is what ends the loop in is_within.
    if (relative_parts(path, platform).empty()) return std::nullopt;
    if (platform != foundation::platform::Platform::Windows) return path.parent_path();
    std::string text = windows_text(path);
    const std::size_t root = windows_root_length(text);
    while (text.size() > root && text.back() == '\\') text.pop_back();
    const std::size_t slash = text.rfind('\\');
    // Cuts no further than the root: C:\app gives C:, and \\server\share\app gives \\server\share.
    return fs::path(text.substr(0, slash == std::string::npos || slash < root ? root : slash));
}

// The walk starts at `inner` itself, so a folder is within itself. Comparing parent by parent, not
// by text prefix, keeps /home/ab from counting as inside /home/a.
bool is_within(const fs::path& inner, const fs::path& folder, foundation::platform::Platform platform) {
    for (std::optional<fs::path> at = inner; at; at = parent_of(*at, platform)) {
        if (same_path(*at, folder, platform)) return true;
    }
    return false;
}

// The name becomes the last path component. An empty name or "." would mean the base folder
// itself, while ".." or a separator could lead elsewhere.
bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// Why `folder` must not be deleted whole, or none.
std::optional<std::string_view> purge_refusal(const SelfInstallContext& context, const fs::path& folder) {
    const foundation::platform::Platform platform = context.platform();
    if (!is_plain_name(context.app_name)) return "the application name is not a plain name";
    const std::vector<std::string> parts = relative_parts(folder, platform);
    // /app has one component and is refused; /opt/app has two and goes on to the next checks.
    if (parts.size() < 2) return "it is at or directly under a filesystem root";
    // The question is whether home lies in the folder, not the reverse. With home /home/a, both
    // /home and /home/a are refused, while /home/a/.config/app passes.
    if (context.home_dir && is_within(*context.home_dir, folder, platform)) {
        return "it is the home directory or contains it";
    }
    if (parts.back() != context.app_name) return "it is not named after the application";
    return std::nullopt;
}

}  // namespace

std::vector<fs::path> check_purge_dir(const SelfInstallContext& context) {
    std::vector<fs::path> folders;
    // Bases may be unset or name the same place. Unset ones are skipped, and same_path keeps a
    // shared folder from being listed twice.
    for (const std::optional<fs::path>& base : {context.config_dir, context.local_data_dir, context.data_dir}) {
        if (!base) continue;
        const fs::path folder = joined_for_platform(*base, {context.app_name}, context.platform());
        const bool listed = std::any_of(folders.begin(), folders.end(), [&](const fs::path& other) {
            return same_path(other, folder, context.platform());
        });
        if (!listed) folders.push_back(folder);
    }
    for (const fs::path& folder : folders) {
        if (const auto reason = purge_refusal(context, folder)) throw SelfInstallError::purge_refused(folder, *reason);
    }
    return folders;
}

}  // namespace plumewise::framework::self_install
