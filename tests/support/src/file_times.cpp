/*
 * Sets file modification times for tests, either across a whole tree or by changing a file's
 * content while its time stays.
 */
#include "plumewise/testing/file_times.hpp"

#include <chrono>
#include <fstream>

namespace plumewise::testing {

namespace fs = std::filesystem;

fs::file_time_type long_ago() { return fs::file_time_type::clock::now() - std::chrono::hours(24 * 400); }

void set_modification_times(const fs::path& root, fs::file_time_type when) {
    if (fs::is_regular_file(fs::symlink_status(root))) {
        fs::last_write_time(root, when);
        return;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // last_write_time() follows links, so a link would otherwise change its target, perhaps
        // outside the tree.
        if (entry.is_regular_file() && !entry.is_symlink()) fs::last_write_time(entry.path(), when);
    }
}

void rewrite_keeping_modification_time(const fs::path& file, const std::string& content) {
    const fs::file_time_type before = fs::last_write_time(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    // Comes after the stream has closed, as the write itself moves the time.
    fs::last_write_time(file, before);
}

}  // namespace plumewise::testing
