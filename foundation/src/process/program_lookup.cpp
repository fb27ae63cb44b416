#include "process/program_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace plumewise::foundation::process {

namespace fs = std::filesystem;

namespace {

// What a shell searches when PATH is not set at all.
constexpr std::string_view kDefaultPath = "/usr/bin:/bin";

bool is_executable_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> find_program(std::string_view program, std::optional<std::string_view> path_variable,
                                     const fs::path& working_dir) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string_view::npos) {
        fs::path path(program);
        if (path.is_relative() && !working_dir.empty()) path = working_dir / path;
        return is_executable_file(path) ? std::optional(path) : std::nullopt;
    }
    std::string_view folders = path_variable.value_or(kDefaultPath);
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // An empty entry stands for the current folder: never run a program from there by surprise.
        if (!folder.empty()) {
            // Absolute, so that the child's own working folder does not change what runs.
            fs::path candidate = fs::path(folder) / program;
            std::error_code no_cwd;
            if (fs::path absolute = fs::absolute(candidate, no_cwd); !no_cwd) candidate = std::move(absolute);
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

}  // namespace plumewise::foundation::process
