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
/// Its programs' temp folder must be empty when it goes away, or the test fails: scratch a program
/// leaves behind on a run it ended itself is a fault of the program. A test that kills a program,
/// or plants scratch for it, removes what the program cannot.
class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::filesystem::path& home() const { return dir_.path(); }
    std::filesystem::path config_home() const { return home() / ".config"; }
    std::filesystem::path cache_home() const { return home() / ".cache"; }
    std::filesystem::path data_home() const { return home() / ".local/share"; }
    /// PATH and LANG of this process plus HOME, XDG_*, NO_COLOR, CI and a TMPDIR for the scratch home.
    Environment environment() const;
    std::filesystem::path temp_folder() const { return home() / "tmp"; }

private:
    ScratchDir dir_;
};

}  // namespace plumewise::testing
