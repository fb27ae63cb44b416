/*
 * Answers questions about paths, environment variables and the way a program was installed,
 * without changing anything on disk. Many functions take the platform as a value or from the
 * context, so Windows rules are applied as text operations and do not depend on the host's path
 * type. Path comparison is the shared base: is_on_path splits PATH and compares each entry through
 * same_path. Detection of package managers works on path text, and the hints look up the detected
 * method in a fixed table.
 */
#include "plumewise/framework/self_install/install_probes.hpp"

#include <algorithm>
#include <array>

#include "plumewise/foundation/text/full_lower_case.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

// fs::canonical fails for a path that does not exist; such a path is then compared as it was
// written.
fs::path canonical_or_given(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

// Reduces the spellings of one Windows path to a single text. "\\?\C:/Tools\" gets uniform
// backslashes, then lower case, then loses the long-path prefix and the trailing backslash, which
// leaves "c:\tools".
std::string windows_key(const fs::path& path) {
    std::string text = foundation::text::to_utf8_lossy(path.native());
    std::replace(text.begin(), text.end(), '/', '\\');
    text = foundation::text::to_lower_unicode_full(text);
    // This must follow the slash replacement, so that a prefix written with forward slashes is
    // recognized as well.
    if (text.starts_with("\\\\?\\")) text.erase(0, 4);
    while (!text.empty() && text.back() == '\\') text.pop_back();
    return text;
}

// Iterating a path that ends in a slash gives an empty last part. Dropping it makes "/usr/bin/"
// equal to "/usr/bin".
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    for (const fs::path& part : path) {
        if (!part.empty()) parts.push_back(part.native());
    }
    return parts;
}

struct PackageManagerCommands {
    InstallMethod method;
    std::string_view upgrade;  ///< "{}" stands for the app name
    std::string_view removal;
};

// Methods without a row have no manager to call, so commands_of returns null for them and both
// hint functions return nothing.
constexpr std::array<PackageManagerCommands, 4> kPackageManagers = {{
    {InstallMethod::Homebrew, "brew upgrade {}", "brew uninstall {}"},
    {InstallMethod::Scoop, "scoop update {}", "scoop uninstall {}"},
    {InstallMethod::Winget, "winget upgrade {}", "winget uninstall {}"},
    {InstallMethod::Cargo, "cargo install {} --force", "cargo uninstall {}"},
}};

const PackageManagerCommands* commands_of(InstallMethod method) {
    for (const PackageManagerCommands& commands : kPackageManagers) {
        if (commands.method == method) return &commands;
    }
    return nullptr;
}

// The pattern must contain "{}": replace would throw on the npos of a failed search. Only the
// first one is filled, and each pattern in the table has exactly one.
std::string filled(std::string_view pattern, std::string_view app_name) {
    std::string text(pattern);
    text.replace(text.find("{}"), 2, app_name);
    return text;
}

std::optional<InstallMethod> method_of_text(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    text = foundation::text::to_lower_unicode_full(text);
    const auto contains = [&](std::string_view part) { return text.find(part) != std::string::npos; };
    // The cellar folder may sit under any prefix, so it is searched for anywhere, while the two
    // Homebrew roots count only at the start of the path.
    if (contains("/cellar/") || text.starts_with("/opt/homebrew/") || text.starts_with("/home/linuxbrew/.linuxbrew/")) {
        return InstallMethod::Homebrew;
    }
    if (contains("/scoop/apps/") || contains("/scoop/shims/")) return InstallMethod::Scoop;
    if (contains("/winget/")) return InstallMethod::Winget;
    if (contains("/.cargo/bin/")) return InstallMethod::Cargo;
    return std::nullopt;
}

}  // namespace

fs::path joined_for_platform(const fs::path& base, std::initializer_list<std::string_view> parts, foundation::platform::Platform platform) {
    if (platform != foundation::platform::Platform::Windows) {
        fs::path result = base;
        for (const std::string_view part : parts) result /= part;
        return result;
    }
    std::string text = base.native();
    for (const std::string_view part : parts) {
        if (!text.empty() && text.back() != '\\' && text.back() != '/') text += '\\';
        text += part;
    }
    return fs::path(text);
}

std::optional<fs::path> receipt_path(const SelfInstallContext& context) {
    if (!context.local_data_dir) return std::nullopt;
    return joined_for_platform(*context.local_data_dir, {context.app_name, "install-receipt.json"}, context.platform());
}

// XDG_BIN_HOME counts only off Windows and only as an absolute path; a relative value is passed
// over. It is checked before the home folder, so it works without one.
std::optional<fs::path> default_bin_dir(const SelfInstallContext& context) {
    if (!context.is_windows()) {
        if (auto xdg = context.env("XDG_BIN_HOME"); xdg && xdg->starts_with('/')) return fs::path(*xdg);
    }
    if (!context.home_dir) return std::nullopt;
    return joined_for_platform(*context.home_dir, {".local", "bin"}, context.platform());
}

std::string exe_file_name(std::string_view app_name, foundation::platform::Platform platform) {
    return std::string(app_name) + (platform == foundation::platform::Platform::Windows ? ".exe" : "");
}

std::vector<fs::path> path_entries(const SelfInstallContext& context) {
    const std::string* value = nullptr;
    for (const auto& [name, text] : context.environment.variables) {
        // Windows treats variable names without regard to case and often spells this one "Path";
        // elsewhere only the exact "PATH" counts. The first match wins.
        const bool matches = context.is_windows() ? foundation::text::equals_ascii_lower(name, "path") : name == "PATH";
        if (matches) {
            value = &text;
            break;
        }
    }
    std::vector<fs::path> entries;
    if (value == nullptr) return entries;
    const char separator = context.is_windows() ? ';' : ':';
    std::size_t start = 0;
    // Empty entries are dropped: "/a::/b" gives "/a" and "/b". A start equal to the size, as after
    // a trailing separator, makes one more pass that adds nothing and ends the loop.
    while (start <= value->size()) {
        std::size_t end = value->find(separator, start);
        if (end == std::string::npos) end = value->size();
        if (end > start) entries.emplace_back(value->substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// Links are resolved first, so a link and its target count as the same place. When a path does not
// exist, only its text can match. Case matters except on Windows.
bool same_path(const fs::path& a, const fs::path& b, foundation::platform::Platform platform) {
    const fs::path first = canonical_or_given(a);
    const fs::path second = canonical_or_given(b);
    if (platform == foundation::platform::Platform::Windows) return windows_key(first) == windows_key(second);
    return components(first) == components(second);
}

bool is_on_path(const SelfInstallContext& context, const fs::path& folder) {
    const std::vector<fs::path> entries = path_entries(context);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const fs::path& entry) { return same_path(entry, folder, context.platform()); });
}

// Fixed when the program is built, unlike the platform value used elsewhere here. The Apple checks
// must come before the plain aarch64 one, or an ARM Mac would be given the Linux triple. Whatever
// matches no check gets the x86_64 Linux one.
std::string_view target_triple() {
#if defined(_WIN32)
    return "x86_64-pc-windows-msvc";
#elif defined(__APPLE__) && defined(__aarch64__)
    return "aarch64-apple-darwin";
#elif defined(__APPLE__)
    return "x86_64-apple-darwin";
#elif defined(__aarch64__)
    return "aarch64-unknown-linux-gnu";
#else
    return "x86_64-unknown-linux-gnu";
#endif
}

// The resolved path is tried first, because a manager's command is often a link:
// /usr/local/bin/demo may lead into /usr/local/Cellar. The path as given is the second try, for a
// link inside a manager's folder that leads out of it.
std::optional<InstallMethod> detect_install_method(const fs::path& exe) {
    std::error_code error;
    const fs::path canonical = fs::canonical(exe, error);
    if (!error) {
        if (auto method = method_of_text(foundation::text::to_utf8_lossy(canonical.native()))) return method;
    }
    return method_of_text(foundation::text::to_utf8_lossy(exe.native()));
}

std::optional<std::string> upgrade_hint(InstallMethod method, std::string_view app_name) {
    const PackageManagerCommands* commands = commands_of(method);
    if (commands == nullptr) return std::nullopt;
    return filled(commands->upgrade, app_name);
}

// For Homebrew and "demo" the text is "brew upgrade demo  (remove: brew uninstall demo)".
std::optional<std::string> package_manager_hint(InstallMethod method, std::string_view app_name) {
    const PackageManagerCommands* commands = commands_of(method);
    if (commands == nullptr) return std::nullopt;
    return filled(commands->upgrade, app_name) + "  (remove: " + filled(commands->removal, app_name) + ")";
}

}  // namespace plumewise::framework::self_install
