#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "plumewise_run.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// A local skill folder as a user keeps one: front matter with metadata, a folded description,
// scripts and references in nested folders.
void write_skill_folder(const fs::path& folder) {
    write_text(folder / "SKILL.md",
               "---\nname: pdf-tools\ndescription: >\n  Fill and merge PDF forms,\n  offline.\nmetadata:\n  owner: docs\n"
               "---\n# PDF tools\n\nRun `scripts/fill.py`.\n");
    write_text(folder / "scripts/fill.py", "print('fill')\n");
    write_text(folder / "references/forms/README.md", "# Forms\n");
}

void make_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    ::close(fd);
}

class LocalSkillEntriesTest : public ::testing::Test {
protected:
    LocalSkillEntriesTest() {
        fs::create_directories(root_ / "skills");
        write_text(root_ / "skill-project.toml", kProjectManifest);
        write_skill_folder(source_);
    }

    testing::ProgramResult add(bool peak_memory = false) const {
        return testing::run_program({.argv = {plumewise_binary(), "skill", "add", source_.string()},
                                     .env = home_.environment(),
                                     .cwd = root_,
                                     .time_limit = std::chrono::seconds(120),
                                     .peak_memory = peak_memory});
    }

    testing::ScratchHome home_;
    fs::path root_ = home_.home() / "project";
    fs::path source_ = home_.home() / "incoming/pdf-tools";
};

// An entry that is neither a file nor a folder is refused by name before anything reads it: a
// FIFO would block the reader, a device never end, a socket fail without saying where.
TEST_F(LocalSkillEntriesTest, EntriesThatAreNeitherFilesNorFoldersAreRefusedByName) {
    struct Case {
        const char* kind;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
        {"character device",
         [](const fs::path& path) {
             if (::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0) GTEST_SKIP() << "mknod: " << std::strerror(errno);
         }},
        {"socket", make_socket},
    };
    for (const Case& c : cases) {
        const fs::path entry = source_ / "references/forms/entry";
        fs::remove(entry);
        c.make(entry);
        if (::testing::Test::IsSkipped()) return;

        const auto result = add();

        ASSERT_FALSE(result.timed_out) << c.kind;
        EXPECT_EQ(result.exit_code, 2) << c.kind;
        EXPECT_EQ(result.err, "Error: Validation error: refusing to hash " + std::string(c.kind) + ": " + entry.string() + "\n");
        EXPECT_TRUE(fs::is_empty(root_ / "skills")) << c.kind;
        EXPECT_FALSE(fs::exists(root_ / "skills.lock")) << c.kind;
    }
}

// A large file is hashed and copied in pieces: memory does not grow with its size.
TEST_F(LocalSkillEntriesTest, AHugeSparseFileIsInstalledInBoundedMemory) {
    const fs::path huge = source_ / "references/forms/blank.bin";
    constexpr std::uintmax_t kSize = std::uintmax_t{3} << 30;
    std::ofstream(huge) << "start";
    fs::resize_file(huge, kSize);

    const auto result = add(/*peak_memory=*/true);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(fs::file_size(root_ / "skills/pdf-tools/references/forms/blank.bin"), kSize);
    EXPECT_LT(result.peak_rss_kib, 100 * 1024) << "peak resident memory in KiB";
}

}  // namespace
}  // namespace plumewise::e2e
