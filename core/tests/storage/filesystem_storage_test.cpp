#include "plumewise/core/storage/filesystem_storage.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/testing/fresh_process.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::core::storage {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(FilesystemStorage, InitializeCreatesTheFolderAndLogsIt) {
    if (plumewise::testing::ran_in_fresh_process()) return;  // the log is set up once per process
    const plumewise::testing::ScopedEnv no_colour("NO_COLOR", "1");
    const plumewise::testing::ScopedEnv storage_info(std::string(logging::kLogFilterEnvVar), "plumewise_core::storage=info");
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
