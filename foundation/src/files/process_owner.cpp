#include "plumewise/foundation/files/process_owner.hpp"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <limits>
#include <sstream>

#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::foundation::files {

namespace {

struct ProcessStat {
    char state = '?';
    std::uint64_t started = 0;
};

// /proc/<pid>/stat: the state is the first field after the command name in parentheses (which
// may itself hold blanks and parentheses), the start time the twentieth.
std::optional<ProcessStat> read_stat(pid_t pid) {
    std::optional<std::string> text;
    try {
        text = read_file_capped("/proc/" + std::to_string(pid) + "/stat", 4096);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
    if (!text) return std::nullopt;
    const std::size_t name_end = text->rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(text->substr(name_end + 1));
    ProcessStat stat;
    std::string field;
    for (int index = 0; index < 20 && fields >> field; ++index) {
        if (index == 0) stat.state = field.empty() ? '?' : field.front();
        if (index == 19) std::from_chars(field.data(), field.data() + field.size(), stat.started);
    }
    return stat;
}

std::optional<std::uint64_t> read_number(std::string_view text, std::size_t& used) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0) ++digits;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + digits, value);
    if (digits == 0 || error != std::errc{} || end != text.data() + digits) return std::nullopt;
    used = digits;
    return value;
}

}  // namespace

ProcessOwner ProcessOwner::self() {
    static const ProcessOwner owner = [] {
        const pid_t pid = ::getpid();
        const std::optional<ProcessStat> stat = read_stat(pid);
        return ProcessOwner{pid, stat ? stat->started : 0};
    }();
    return owner;
}

std::string ProcessOwner::tag() const {
    std::string text = std::to_string(pid);
    if (started != 0) text += "-" + std::to_string(started);
    return text;
}

std::optional<std::pair<ProcessOwner, std::size_t>> ProcessOwner::read_tag(std::string_view text) {
    std::size_t used = 0;
    const std::optional<std::uint64_t> pid = read_number(text, used);
    if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return std::nullopt;
    ProcessOwner owner{static_cast<pid_t>(*pid), 0};
    std::size_t length = used;
    if (length < text.size() && text[length] == '-') {
        if (const std::optional<std::uint64_t> started = read_number(text.substr(length + 1), used)) {
            owner.started = *started;
            length += 1 + used;
        }
    }
    return std::pair{owner, length};
}

bool ProcessOwner::running() const {
    if (pid <= 0) return false;
    if (const std::optional<ProcessStat> stat = read_stat(pid)) {
        if (stat->state == 'Z' || stat->state == 'X') return false;
        return started == 0 || stat->started == started;
    }
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace plumewise::foundation::files
