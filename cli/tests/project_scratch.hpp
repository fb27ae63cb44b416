/*
 * Isolates a test from the machine it runs on: the constructor saves and clears the variables
 * before pointing the process at the scratch folder, and the destructor undoes both. In between,
 * tests add files with write(), move with enter() and adjust variables with set_env(). Directory
 * and environment belong to the whole process, so nested objects must end in reverse order.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::cli::testing {

/// A scratch folder that is the current directory and the user's home while the object lives;
/// the configuration and embedding variables are cleared and everything is restored afterwards.
class ProjectScratch {
public:
    ProjectScratch() : previous_cwd_(std::filesystem::current_path()) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "OPENAI_API_KEY", "OPENAI_BASE_URL",
                                 "PLUMEWISE_EMBEDDING_MODEL", "REGISTRY_INDEX_PATH"}) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, which may invalidate the getenv pointer;
            // nullopt keeps an unset variable apart from an empty one.
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
        set_env("HOME", root().string());
        set_env("XDG_CONFIG_HOME", config_home().string());
        std::filesystem::current_path(root());
    }
    ~ProjectScratch() {
        // Leaves the scratch folder before dir_ is destroyed, which happens only after this body.
        std::filesystem::current_path(previous_cwd_);
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    ProjectScratch(const ProjectScratch&) = delete;
    ProjectScratch& operator=(const ProjectScratch&) = delete;

    // Canonical, so that it compares equal to current_path() even when the folder is reached
    // through a symbolic link.
    std::filesystem::path root() const { return std::filesystem::canonical(dir_.path()); }
    std::filesystem::path config_home() const { return root() / "config"; }
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& content) const {
        return dir_.write(relative, content);
    }
    /// Makes `relative` (created) the current directory.
    void enter(const std::filesystem::path& relative) const {
        std::filesystem::create_directories(root() / relative);
        std::filesystem::current_path(root() / relative);
    }
    // Only the names saved by the constructor are put back; another name set here stays set
    // afterwards.
    static void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

private:
    plumewise::testing::ScratchDir dir_;
    std::filesystem::path previous_cwd_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace plumewise::cli::testing
