/*
 * Holds what differs between agents when a session-start hook is set up: the settings file, event
 * name, entry shape and the administrator's own settings path. Lookup by key gives either a
 * pointer that may be null or a reference, with an error thrown for an unknown key. The rows and
 * keys are compile-time constants, so returned pointers, references and spans stay valid for the
 * whole run. The administrator path is chosen by platform and can be moved below another root.
 */
#include "plumewise/agents/sdk/hooks/session_hook_table.hpp"

#include <array>

#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"

namespace plumewise::agents::sdk::hooks {

namespace fs = std::filesystem;

namespace {

using std::nullopt;

constexpr std::string_view kClaudeNotice =
    "The agent may ask you to review the new hook in its hooks menu (/hooks) before it takes effect.";
constexpr std::string_view kCodexNotice =
    "Codex runs the new hook only after you trust it in `/hooks`. It asks again whenever the hook changes.";

// Fields are positional and must follow the declaration order of SessionHookSpec. Nothing ties a
// row to its position, as lookups compare keys. Keep the array size equal to the number of rows:
// too many fail to compile.
constexpr std::array<SessionHookSpec, 5> kRows{{
    {HookShape::Grouped, "", nullopt,
     {"/etc/claude-code/managed-settings.json", "/Library/Application Support/ClaudeCode/managed-settings.json",
      "C:\\Program Files\\ClaudeCode\\managed-settings.json"},
     AdminFormat::Json, "claude", ".claude/settings.json", "SessionStart", kClaudeNotice, nullopt,
     HookIdentity::ByCommandWord, NoticeFormat::SystemMessage},
    {HookShape::Grouped, "*", nullopt,
     {"/etc/gemini-cli/settings.json", "/Library/Application Support/GeminiCli/settings.json",
      "C:\\ProgramData\\gemini-cli\\settings.json"},
     AdminFormat::Json, "gemini", ".gemini/settings.json", "SessionStart", nullopt, nullopt, HookIdentity::ByName,
     NoticeFormat::SystemMessage},
    {HookShape::Grouped, "startup|resume", 10,
     {"/etc/codex/requirements.toml", "/etc/codex/requirements.toml", "C:\\ProgramData\\OpenAI\\Codex\\requirements.toml"},
     AdminFormat::Toml, "codex", ".codex/hooks.json", "SessionStart", kCodexNotice, ".codex/config.toml",
     HookIdentity::ByCommandWord, NoticeFormat::SystemMessage},
    {HookShape::Flat, nullopt, 10,
     {"/etc/cursor/hooks.json", "/Library/Application Support/Cursor/hooks.json", "C:\\ProgramData\\Cursor\\hooks.json"},
     AdminFormat::Json, "cursor", ".cursor/hooks.json", "sessionStart", nullopt, nullopt, HookIdentity::ByCommandWord,
     NoticeFormat::AdditionalContext},
    {HookShape::ExtensionFile, nullopt, nullopt, {nullopt, nullopt, nullopt}, AdminFormat::None, "pi",
     ".pi/agent/extensions", "session_start", nullopt, nullopt, HookIdentity::NotApplicable, NoticeFormat::PlainText},
}};

// Computed from kRows, so the key list cannot drift from the table and keeps its order.
constexpr auto kKeys = [] {
    std::array<std::string_view, kRows.size()> keys{};
    for (std::size_t i = 0; i < kRows.size(); ++i) keys[i] = kRows[i].key;
    return keys;
}();

std::optional<std::string_view> path_on(const AdminPaths& paths, foundation::platform::Platform platform) {
    switch (platform) {
        case foundation::platform::Platform::Linux: return paths.linux_path;
        case foundation::platform::Platform::MacOs: return paths.macos_path;
        case foundation::platform::Platform::Windows: return paths.windows_path;
    }
    // Reached only for a value outside the three enumerators; callers treat it like an agent
    // without an administrator path.
    return nullopt;
}

// The system path moved below a stand-in root: the drive and the leading separators dropped,
// Windows separators made forward slashes, so every column can be tested on any build platform.
fs::path below_root(const fs::path& root, std::string_view system_path) {
    // For example `C:\ProgramData\Cursor\hooks.json` loses `C:`, becomes
    // `/ProgramData/Cursor/hooks.json`, then `ProgramData/Cursor/hooks.json`, and ends up below
    // `root`.
    std::string relative(system_path);
    if (relative.size() >= 2 && relative[1] == ':') relative.erase(0, 2);
    for (char& c : relative)
        if (c == '\\') c = '/';
    // Must follow the slash conversion to catch Windows separators too. A leading slash left in
    // place would make the path absolute, and `/` would then discard `root`.
    relative.erase(0, relative.find_first_not_of('/'));
    return root / relative;
}

}  // namespace

std::span<const std::string_view> session_hook_agent_keys() { return kKeys; }

const SessionHookSpec* find_session_hook_row(std::string_view key) {
    for (const SessionHookSpec& row : kRows)
        if (row.key == key) return &row;
    return nullptr;
}

const SessionHookSpec& session_hook_row_or_error(std::string_view key) {
    const SessionHookSpec* row = find_session_hook_row(key);
    if (row == nullptr) throw SessionHookError::unsupported_agent(key);
    return *row;
}

AdminFiles AdminFiles::current() {
    // The empty root selects the real system paths in session_hook_admin_settings_path.
    return AdminFiles{.platform = foundation::platform::EnvironmentSnapshot::current().platform, .root = {}};
}

// An unknown key gives nullopt rather than an error, the same answer as for `pi`, whose format is
// None.
std::optional<fs::path> session_hook_admin_settings_path(std::string_view key, const AdminFiles& admin) {
    const SessionHookSpec* row = find_session_hook_row(key);
    if (row == nullptr || row->admin_format == AdminFormat::None) return nullopt;
    const std::optional<std::string_view> path = path_on(row->admin_paths, admin.platform);
    if (!path) return nullopt;
    if (admin.root.empty()) return fs::path(*path);
    return below_root(admin.root, *path);
}

}  // namespace plumewise::agents::sdk::hooks
