#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/core/project_state/recovery_folder.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::test {

/// The operation the tests take their writer leases for, as a recovery marker names it.
inline constexpr const char* kOperation = "apply project skill plan";

/// A project (root with a skills folder inside) and a private system temporary folder, so that
/// tests can see that nothing lands there.
class ProjectFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* previous = std::getenv("TMPDIR")) previous_tmpdir_ = previous;
        std::filesystem::create_directories(temp_dir());
        std::filesystem::create_directories(skills());
        ::setenv("TMPDIR", temp_dir().c_str(), 1);
    }
    void TearDown() override {
        if (previous_tmpdir_) {
            ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    std::filesystem::path root() const { return dir_.path() / "project"; }
    std::filesystem::path skills() const { return root() / "skills"; }
    std::filesystem::path temp_dir() const { return dir_.path() / "tmp"; }
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& content) const {
        return dir_.write(std::filesystem::path("project") / relative, content);
    }

    /// The backup folders now in the project's recovery folder; none when it is gone.
    std::vector<std::filesystem::path> backup_folders() const {
        std::vector<std::filesystem::path> folders;
        std::error_code absent;
        for (const auto& entry : std::filesystem::directory_iterator(project_state::project_recovery_folder(root()), absent)) {
            folders.push_back(entry.path());
        }
        return folders;
    }

    testing::ScratchDir dir_;

private:
    std::optional<std::string> previous_tmpdir_;
};

}  // namespace plumewise::core::test
