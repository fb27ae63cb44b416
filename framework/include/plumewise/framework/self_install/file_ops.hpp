#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace plumewise::framework::self_install {

/// The file operations that replace a binary and take the update lock. The default is the real
/// file system; tests override single operations to fail, so that every recovery path runs
/// (the Windows ones too) on the real files of any build.
class FileOps {
public:
    virtual ~FileOps() = default;

    virtual bool exists(const std::filesystem::path& path);
    virtual std::error_code create_directories(const std::filesystem::path& folder);
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
    /// Copies a file over any file at `to`, carrying its permission bits.
    virtual std::error_code copy(const std::filesystem::path& from, const std::filesystem::path& to);
    /// Deletes a file; a missing one is no error.
    virtual std::error_code remove(const std::filesystem::path& path);
    /// Creates a file that must not exist yet, holding `content`; EEXIST when it does.
    virtual std::error_code create_new(const std::filesystem::path& path, std::string_view content);
    /// Deletes the Windows download mark of a placed binary; nothing on other systems.
    virtual void remove_zone_identifier(const std::filesystem::path& path);
};

/// The real file system.
FileOps& system_file_ops();

}  // namespace plumewise::framework::self_install
