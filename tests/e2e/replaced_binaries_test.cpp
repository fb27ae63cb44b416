#include <gtest/gtest.h>

#include <fstream>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// An update that replaced a running binary left it beside the new one; the next start deletes it,
// and nothing else that merely starts alike.
TEST(StartUp, DeletesBinariesMovedAsideBesideTheExecutable) {
    testing::ScratchHome home;
    const fs::path bin = home.home() / ".local/bin";
    fs::create_directories(bin);
    fs::copy_file(plumewise_binary(), bin / "plumewise");
    for (const char* name : {"plumewise.old", "plumewise.old.1234", "plumewise.old-notes.txt", "plumewise.old.12a",
                             "plumewise.prev"}) {
        std::ofstream(bin / name) << "x";
    }
    const auto result = testing::run_program({.argv = {(bin / "plumewise").string(), "--version"},
                                              .env = home.environment(), .cwd = home.home()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(fs::exists(bin / "plumewise.old"));
    EXPECT_FALSE(fs::exists(bin / "plumewise.old.1234"));
    for (const char* kept : {"plumewise", "plumewise.old-notes.txt", "plumewise.old.12a", "plumewise.prev"}) {
        EXPECT_TRUE(fs::exists(bin / kept)) << kept;
    }
}

}  // namespace
}  // namespace plumewise::e2e
