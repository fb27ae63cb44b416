#pragma once

// Processes an agent leaves behind, found by the seconds of the sleep they run.

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace plumewise::e2e {

/// A sleep duration no other test process uses: `seconds`, then this process's id as a fraction.
inline std::string unique_seconds(int seconds) { return std::to_string(seconds) + "." + std::to_string(::getpid()); }

/// How many processes run `sleep <seconds>` now.
inline std::size_t sleeping(const std::string& seconds) {
    const std::string wanted = std::string("sleep\0", 6) + seconds + '\0';
    std::size_t found = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        // Read without the test support's reader, which fails the test for a process that ended
        // meanwhile; the stream's read then throws instead.
        try {
            std::ifstream in(entry->path() / "cmdline", std::ios::binary);
            const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            found += cmdline == wanted;
        } catch (const std::exception&) {
            // ended meanwhile
        }
    }
    return found;
}

}  // namespace plumewise::e2e
