/*
 * Takes the first word of this process's own command line from /proc, and gives no value when the
 * file is absent, cannot be read or starts with an empty word.
 */
#include "plumewise/foundation/platform/process_command_line.hpp"

#include <exception>

#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::foundation::platform {

std::optional<std::string> process_program_word() {
    std::optional<std::string> cmdline;
    try {
        cmdline = files::read_file_if_exists("/proc/self/cmdline");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!cmdline) return std::nullopt;
    // The words are separated by NUL bytes.
    std::string first = cmdline->substr(0, cmdline->find('\0'));
    if (first.empty()) return std::nullopt;
    return first;
}

}  // namespace plumewise::foundation::platform
