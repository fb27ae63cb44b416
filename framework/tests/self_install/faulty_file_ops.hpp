/*
 * Lets a test make chosen file operations fail while the others reach the real file system.
 * Overrides that can fail look first at the public fields the test has set, then return an error
 * or pass the call on to FileOps.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plumewise/framework/self_install/file_ops.hpp"

namespace plumewise::framework::self_install::test {

/// The real file system, except for the operations a test makes fail; it records the renames.
class FaultyFileOps : public FileOps {
public:
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // Recorded before the check, so failed attempts are in the list too.
        renames.emplace_back(from, to);
        if (failing_renames.contains({from, to})) return std::make_error_code(std::errc::permission_denied);
        return FileOps::rename(from, to);
    }
    std::error_code copy(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // Takes precedence over cut_copies and leaves the target untouched.
        if (fail_copies) return std::make_error_code(std::errc::no_space_on_device);
        if (cut_copies) {
            // A disk that fills half-way: part of the file is written before the copy fails.
            std::ifstream in(from, std::ios::binary);
            // The extra parentheses keep this from being parsed as a function declaration.
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The unnamed stream closes at the end of this statement, so the half is written
            // before the error returns.
            std::ofstream(to, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
            return std::make_error_code(std::errc::no_space_on_device);
        }
        return FileOps::copy(from, to);
    }
    std::error_code remove(const std::filesystem::path& path) override {
        if (undeletable.contains(path)) return std::make_error_code(std::errc::device_or_resource_busy);
        return FileOps::remove(path);
    }
    std::error_code create_new(const std::filesystem::path& path, std::string_view content) override {
        if (create_new_error) return create_new_error;
        return FileOps::create_new(path, content);
    }
    // Only notes the path; nothing is passed on to FileOps.
    void remove_zone_identifier(const std::filesystem::path& path) override { zone_marks_removed.push_back(path); }

    // Both paths must match as written, since path comparison does not consult the disk.
    std::set<std::pair<std::filesystem::path, std::filesystem::path>> failing_renames;
    std::set<std::filesystem::path> undeletable;
    bool fail_copies = false;
    bool cut_copies = false;
    std::error_code create_new_error;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> renames;
    std::vector<std::filesystem::path> zone_marks_removed;
};

}  // namespace plumewise::framework::self_install::test
