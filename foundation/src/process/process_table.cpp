#include "process/process_table.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>

#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::foundation::process {

namespace {

namespace fs = std::filesystem;

// The kernel caps a program's arguments and environment together well below this.
constexpr std::size_t kLargestEnvironment = 16 * 1024 * 1024;

std::optional<pid_t> number_of(std::string_view text) {
    pid_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

// "pid (name) state parent group ...": the name may hold blanks and parentheses, so the fields
// are counted from the last ")".
std::optional<ProcessEntry> read_entry(pid_t pid) {
    std::optional<std::string> stat;
    try {
        stat = files::read_file_capped(fs::path("/proc") / std::to_string(pid) / "stat", 4096);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;  // ended meanwhile
    }
    if (!stat) return std::nullopt;
    const std::size_t name_end = stat->rfind(')');
    if (name_end == std::string::npos || name_end + 4 > stat->size()) return std::nullopt;
    const std::string_view rest = std::string_view(*stat).substr(name_end + 2);
    const char state = rest.front();
    const std::string_view after_state = rest.substr(2);
    const std::size_t parent_end = std::min(after_state.find(' '), after_state.size());
    const std::optional<pid_t> parent = number_of(after_state.substr(0, parent_end));
    const std::string_view after_parent = after_state.substr(std::min(parent_end + 1, after_state.size()));
    const std::optional<pid_t> group = number_of(after_parent.substr(0, after_parent.find(' ')));
    // The parent and group of the system's first processes are 0.
    return ProcessEntry{.pid = pid,
                        .parent = parent.value_or(0),
                        .group = group.value_or(0),
                        .zombie = state == 'Z' || state == 'X'};
}

}  // namespace

std::vector<ProcessEntry> read_process_table() {
    std::vector<ProcessEntry> table;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::optional<pid_t> pid = number_of(entry->path().filename().native());
        if (!pid) continue;
        if (std::optional<ProcessEntry> read = read_entry(*pid)) table.push_back(*read);
    }
    return table;
}

namespace {

/// The environment `pid` started with, its entries each ended by NUL, or nothing as read: none
/// when it cannot be read, an empty text when it holds nothing, more than the cap or an exec's
/// moment.
std::optional<std::string> environment_of(pid_t pid) {
    try {
        return files::read_file_capped(fs::path("/proc") / std::to_string(pid) / "environ", kLargestEnvironment)
            .value_or(std::string());
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

/// The first entry of `environment` for which `matches` holds.
template <typename Matches>
std::optional<std::string_view> find_entry(std::string_view environment, Matches matches) {
    for (std::size_t start = 0; start < environment.size();) {
        std::size_t end = environment.find('\0', start);
        if (end == std::string::npos) end = environment.size();
        const std::string_view entry = environment.substr(start, end - start);
        if (matches(entry)) return entry;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::optional<std::string>> environment_values(pid_t pid, std::initializer_list<std::string_view> names) {
    std::vector<std::optional<std::string>> values(names.size());
    const std::optional<std::string> environment = environment_of(pid);
    if (!environment) return values;
    std::size_t index = 0;
    for (const std::string_view name : names) {
        const auto entry = find_entry(*environment, [&](std::string_view entry) {
            return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
        });
        if (entry) values[index] = std::string(entry->substr(name.size() + 1));
        ++index;
    }
    return values;
}

std::optional<bool> environment_holds(pid_t pid, std::string_view entry) {
    const std::optional<std::string> environment = environment_of(pid);
    if (!environment || environment->empty()) return std::nullopt;
    return find_entry(*environment, [&](std::string_view each) { return each == entry; }).has_value();
}

}  // namespace plumewise::foundation::process
