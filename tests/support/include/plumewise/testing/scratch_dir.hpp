#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace plumewise::testing {

/// A fresh empty folder under the system temporary folder, removed with everything in it when
/// the object goes away.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// Writes `content` to `relative` inside the folder, creating parent folders.
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& content) const;

private:
    std::filesystem::path path_;
};

/// Reads a whole file; fails the calling test when it cannot be read.
std::string read_file(const std::filesystem::path& path);

/// Environment variables by name, as handed to a child program.
using Environment = std::map<std::string, std::string>;

/// A scratch home: HOME and the XDG folders point inside one scratch folder, so a program run
/// with `environment()` reads and writes nothing of the real user's.
class ScratchHome {
public:
    ScratchHome();

    const std::filesystem::path& home() const { return dir_.path(); }
    std::filesystem::path config_home() const { return home() / ".config"; }
    std::filesystem::path cache_home() const { return home() / ".cache"; }
    std::filesystem::path data_home() const { return home() / ".local/share"; }
    /// PATH and LANG of this process plus HOME, XDG_*, NO_COLOR, CI and a TMPDIR for the scratch home.
    Environment environment() const;

private:
    ScratchDir dir_;
};

}  // namespace plumewise::testing
