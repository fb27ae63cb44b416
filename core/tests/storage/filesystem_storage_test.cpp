#include "plumewise/core/storage/filesystem_storage.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::storage {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(FilesystemStorage, InitializeCreatesTheFolderAndLogsIt) {
    ::setenv("NO_COLOR", "1", 1);
    ::setenv(std::string(logging::kLogFilterEnvVar).c_str(), "plumewise_core::storage=info", 1);
    logging::init_logging(false);
    const ScratchDir scratch;

    for (const fs::path& root : {scratch.path() / "a" / "b" / "skills", scratch.path()}) {
        FilesystemStorage storage(root);
        ::testing::internal::CaptureStderr();
        storage.initialize();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(fs::is_directory(root));
        EXPECT_NE(log.find("Filesystem storage initialized at: " + root.string()), std::string::npos) << log;
    }

    const fs::path file = scratch.write("file", "x");
    for (const fs::path& root : {file / "skills", file}) {
        FilesystemStorage storage(root);
        EXPECT_EQ(core::test::service_error_text([&] { storage.initialize(); }),
                  "Failed to create storage directory: Not a directory")
            << root;
    }
}

TEST(FilesystemStorage, ClearLeavesTheFolderAlone) {
    const ScratchDir scratch;
    const fs::path skill = scratch.write("pdf/SKILL.md", "x");
    FilesystemStorage storage(scratch.path());
    storage.clear();
    EXPECT_TRUE(storage.list_skills().empty());
    EXPECT_TRUE(fs::exists(skill));
}

}  // namespace
}  // namespace plumewise::core::storage
