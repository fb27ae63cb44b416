/*
 * Identifies a process by more than its pid, so that a later process given the same number is not
 * mistaken for it. The identity of the current process is gathered from /proc once, written out as
 * a text tag, and parsed back from such text; a parsed owner can then be checked against the
 * processes running now. The parts build on each other: a start time of 0 means unknown, and then
 * neither tag writing nor tag reading deals with a namespace or boot.
 */
#include "plumewise/foundation/files/process_owner.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <limits>
#include <sstream>

#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::foundation::files {

namespace {

// The defaults stand for values that could not be read: running() takes '?' for a live state, and
// self() leaves out the namespace and boot when the start time is 0.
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
        // A process that has ended has no such file, so a failed read is an ordinary answer here.
        return std::nullopt;
    }
    if (!text) return std::nullopt;
    // The last parenthesis ends the name even if the name holds some itself: in "42 (a) b) S 1"
    // the fields start at " S 1".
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

constexpr std::size_t kBootDigits = 8;

bool is_boot(std::string_view text) {
    return text.size() == kBootDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Reads an owner tag part by part; a part that does not read leaves the position where it was.
struct TagReader {
    std::string_view text;
    std::size_t at = 0;

    // Takes the leading digits at the position, so "42-9001" gives 42 and stops at the dash. No
    // digits, or a value too large for 64 bits, gives nothing and moves nothing.
    std::optional<std::uint64_t> number() {
        const std::string_view rest = text.substr(at);
        std::size_t digits = 0;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])) != 0) ++digits;
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + digits, value);
        if (digits == 0 || error != std::errc{} || end != rest.data() + digits) return std::nullopt;
        at += digits;
        return value;
    }
    std::optional<std::uint64_t> number_after(std::string_view mark) {
        const std::size_t start = at;
        if (!text.substr(at).starts_with(mark)) return std::nullopt;
        at += mark.size();
        const std::optional<std::uint64_t> value = number();
        // The mark was already passed, so a missing number has to step back over it too.
        if (!value) at = start;
        return value;
    }
    std::optional<std::string_view> boot_after(std::string_view mark) {
        if (!text.substr(at).starts_with(mark)) return std::nullopt;
        // Near the end of the text substr returns fewer characters, which is_boot then refuses by
        // their count.
        const std::string_view boot = text.substr(at + mark.size(), kBootDigits);
        if (!is_boot(boot)) return std::nullopt;
        at += mark.size() + boot.size();
        return boot;
    }
};

// The PID namespace this process runs in and the boot, as ProcessOwner names them; 0 and empty
// when either cannot be read.
std::pair<std::uint64_t, std::string> own_pid_space() {
    struct stat namespace_link {};
    if (::stat("/proc/self/ns/pid", &namespace_link) != 0) return {0, {}};
    std::optional<std::string> boot_id;
    try {
        boot_id = read_file_capped("/proc/sys/kernel/random/boot_id", 64);
    } catch (const std::filesystem::filesystem_error&) {
    }
    std::string boot = boot_id ? boot_id->substr(0, kBootDigits) : std::string();
    // Both or neither: running() compares the two together, so half an identity would be of no
    // use.
    if (!is_boot(boot) || namespace_link.st_ino == 0) return {0, {}};
    return {static_cast<std::uint64_t>(namespace_link.st_ino), std::move(boot)};
}

}  // namespace

ProcessOwner ProcessOwner::self() {
    static const ProcessOwner owner = [] {
        const pid_t pid = ::getpid();
        const std::optional<ProcessStat> stat = read_stat(pid);
        ProcessOwner self{pid, stat ? stat->started : 0};
        // Without a start time the namespace and boot are dropped, as tag() could not write them.
        if (auto [pid_namespace, boot] = own_pid_space(); self.started != 0 && pid_namespace != 0) {
            self.pid_namespace = pid_namespace;
            self.boot = std::move(boot);
        }
        return self;
    }();
    return owner;
}

// For pid 42, start time 9001, namespace 7 and boot 0a1b2c3d the full tag is
// "42-9001-n7-b0a1b2c3d"; unknown parts are left off from the end. read_tag() must stay in step
// with this form.
std::string ProcessOwner::tag() const {
    std::string text = std::to_string(pid);
    if (started == 0) return text;
    text += "-" + std::to_string(started);
    if (pid_namespace != 0) text += "-n" + std::to_string(pid_namespace) + "-b" + boot;
    return text;
}

// Returns the owner and the count of characters its tag took, leaving the caller to judge the
// rest. "42-9001.3" gives length 7 and leaves ".3"; "42-9001-n7.3" also gives 7, because a
// namespace without a boot does not count.
std::optional<std::pair<ProcessOwner, std::size_t>> ProcessOwner::read_tag(std::string_view text) {
    TagReader reader{text};
    const std::optional<std::uint64_t> pid = reader.number();
    // The upper bound keeps the cast to pid_t below from changing the number.
    if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return std::nullopt;
    ProcessOwner owner{static_cast<pid_t>(*pid), 0};
    std::size_t length = reader.at;
    // Each later part counts only whole: what follows an incomplete one is the name's own.
    if (const std::optional<std::uint64_t> started = reader.number_after("-")) {
        owner.started = *started;
        length = reader.at;
        const std::optional<std::uint64_t> pid_namespace = reader.number_after("-n");
        const std::optional<std::string_view> boot = pid_namespace ? reader.boot_after("-b") : std::nullopt;
        if (boot && *pid_namespace != 0) {
            owner.pid_namespace = *pid_namespace;
            owner.boot = *boot;
            length = reader.at;
        }
    }
    return std::pair{owner, length};
}

// Leans towards true when it cannot tell, since remove_orphaned_temp_files() deletes the files of
// owners reported as not running.
bool ProcessOwner::running() const {
    if (pid <= 0) return false;
    const ProcessOwner& self = ProcessOwner::self();
    // Another namespace's or boot's id may name anything here: only its own side can tell.
    if ((pid_namespace != 0 || !boot.empty()) && (pid_namespace != self.pid_namespace || boot != self.boot)) return true;
    if (const std::optional<ProcessStat> stat = read_stat(pid)) {
        // A zombie or dead process still has its /proc entry but runs no more code.
        if (stat->state == 'Z' || stat->state == 'X') return false;
        // A different start time means that the pid has been reused by another process; an owner
        // without one is matched by pid alone.
        return started == 0 || stat->started == started;
    }
    // Reached when /proc gave no answer. Signal 0 delivers nothing and just checks the pid; EPERM
    // means that the process exists but may not be signalled by this user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace plumewise::foundation::files
