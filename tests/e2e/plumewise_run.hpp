#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/reserved_port.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::e2e {

/// The plumewise program under test.
inline std::string plumewise_binary() { return testing::built_program("plumewise").string(); }

/// Runs the built plumewise with `args` in `home`'s environment, from `cwd` (the home when empty).
inline testing::ProgramResult run_plumewise(const testing::ScratchHome& home, std::vector<std::string> args,
                                            const std::filesystem::path& cwd = {}) {
    args.insert(args.begin(), plumewise_binary());
    return testing::run_program({.argv = std::move(args),
                                 .env = home.environment(),
                                 .cwd = cwd.empty() ? home.home() : cwd});
}

/// The last line of `text`, trailing line ends left out: where a failure's one line stands.
inline std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

/// Waits until `file` holds text (a stand-in's pid file: its first act), then returns the text;
/// "0" with a failure naming `log` after a minute.
inline std::string text_once_written(const std::filesystem::path& file, const std::filesystem::path& log) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(file) || testing::read_file(file).empty()) {
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << file << " never written; " << testing::read_file(log);
            return "0";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return testing::read_file(file);
}

/// The files below `folder` whose names are a temporary's ("….tmp…"); none without the folder.
inline std::vector<std::string> temporaries_below(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    if (!std::filesystem::exists(folder)) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(".tmp") != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

/// The lines of `text`, carriage returns dropped.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(std::exchange(line, {}));
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

/// A loopback port for a server the test starts, kept from every other test process.
inline int free_port() { return testing::reserved_port(); }

}  // namespace plumewise::e2e
