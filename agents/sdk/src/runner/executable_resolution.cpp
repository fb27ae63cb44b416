/*
 * Decides which program an agent name launches. An explicit path from the environment wins if it
 * exists; otherwise Posix names and names that are already paths are returned unchanged, and a
 * bare Windows name is looked up through PATH and PATHEXT. The environment, the existence test and
 * the platform all arrive in an ExecutableSearch, so the search rules do not depend on the machine
 * they run on.
 */
#include "plumewise/agents/sdk/runner/executable_resolution.hpp"

#include <filesystem>
#include <vector>

namespace plumewise::agents::sdk::runner {

namespace {

constexpr std::string_view kDefaultPathExt = ".COM;.EXE;.BAT;.CMD";

// Null means the variable is unset; one that is set but empty gives a pointer to an empty string.
// The pointer leads into the map and is valid only as long as its entry.
const std::string* variable(const foundation::process::Environment& environment, const std::string& name) {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : &found->second;
}

// Windows search-path entries: ";"-separated, quotes around an entry dropped, empty ones skipped.
std::vector<std::string> split_entries(std::string_view text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    // With "a;b" the passes start at 0 and 2, and the next start of 4 is past the size of 3, which
    // ends the loop. Text ending in ";" gets one more pass, whose empty entry is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string entry(text.substr(start, end - start));
        if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') entry = entry.substr(1, entry.size() - 2);
        if (!entry.empty()) entries.push_back(std::move(entry));
        start = end + 1;
    }
    return entries;
}

// On Windows a colon counts too, so a drive-relative name such as "C:tool" is taken as a path and
// not searched for.
bool holds_path_separator(std::string_view name, Platform platform) {
    return name.find_first_of(platform == Platform::Windows ? "/\\:" : "/") != std::string_view::npos;
}

std::string windows_join(const std::string& folder, std::string_view file) {
    bool separated = folder.ends_with('\\') || folder.ends_with('/');
    return folder + (separated ? "" : "\\") + std::string(file);
}

// Applies to the name "agent" alone. An empty value or a path that does not exist gives null, so
// the caller falls back to the normal lookup.
const std::string* explicit_program(std::string_view name, const ExecutableSearch& search) {
    if (name != "agent") return nullptr;
    const std::string* explicit_path = variable(search.environment, "TARNEX_CURSOR_AGENT");
    return explicit_path && !explicit_path->empty() && search.exists(*explicit_path) ? explicit_path : nullptr;
}

ExecutableSearch this_process_search(const foundation::process::Environment& environment) {
    return ExecutableSearch{
        .environment = environment,
        .exists = [](const std::string& path) {
            // With the error_code overload, a path that cannot be examined counts as absent
            // instead of throwing.
            std::error_code error;
            return std::filesystem::exists(path, error);
        },
#ifdef _WIN32
        .platform = Platform::Windows,
#else
        .platform = Platform::Posix,
#endif
    };
}

}  // namespace

std::string resolve_agent_executable(std::string_view name, const ExecutableSearch& search) {
    if (const std::string* explicit_path = explicit_program(name, search)) return *explicit_path;
    // Only a name with a separator is a path: a file called "codex" in a cloned project is
    // never what a bare "codex" launches.
    if (holds_path_separator(name, search.platform) || search.platform == Platform::Posix) return std::string(name);

    const std::string* path = variable(search.environment, "PATH");
    if (!path) return std::string(name);
    const std::string* pathext = variable(search.environment, "PATHEXT");
    const std::vector<std::string> extensions = split_entries(pathext ? std::string_view(*pathext) : kDefaultPathExt);
    // Folders are the outer loop, so an earlier folder wins whatever the extension, and PATHEXT
    // order decides only within one folder. An extension is always appended, so a bare "codex"
    // file is not matched.
    for (const std::string& folder : split_entries(*path)) {
        for (const std::string& extension : extensions) {
            std::string candidate = windows_join(folder, std::string(name) + extension);
            if (search.exists(candidate)) return candidate;
        }
    }
    return std::string(name);
}

std::string resolve_agent_executable(std::string_view name) {
    const foundation::process::Environment environment = foundation::process::inherited_environment();
    return resolve_agent_executable(name, this_process_search(environment));
}

bool has_explicit_program(std::string_view name) {
    const foundation::process::Environment environment = foundation::process::inherited_environment();
    return explicit_program(name, this_process_search(environment)) != nullptr;
}

}  // namespace plumewise::agents::sdk::runner
