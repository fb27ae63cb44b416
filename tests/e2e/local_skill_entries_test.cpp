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
        return run({"skill", "add", source_.string()}, peak_memory);
    }
    testing::ProgramResult run(std::vector<std::string> args, bool peak_memory = false) const {
        args.insert(args.begin(), plumewise_binary());
        return testing::run_program({.argv = std::move(args),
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

// The same entries planted in an installed skill's folder: the roads that read its files refuse
// them by name too, so that a check fails rather than passing over them, and nothing blocks.
TEST_F(LocalSkillEntriesTest, EntriesPlantedInAnInstalledSkillAreRefusedByNameOnEveryRoad) {
    ASSERT_EQ(add().exit_code, 0);
    struct Case {
        const char* kind;
        std::function<bool(const fs::path&)> make;  // false where this machine does not allow it
    };
    const auto device = [](mode_t type, dev_t number) {
        return [=](const fs::path& path) { return ::mknod(path.c_str(), type | 0644, number) == 0; };
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const fs::path& path) { return ::mkfifo(path.c_str(), 0644) == 0; }},
        {"character device", device(S_IFCHR, makedev(1, 5))},
        {"block device", device(S_IFBLK, makedev(7, 0))},
        {"socket", [](const fs::path& path) { make_socket(path); return fs::is_socket(path); }},
    };
    const std::string lock = testing::read_file(root_ / "skills.lock");
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path entry = root_ / "skills/pdf-tools/references/forms/entry";
        fs::remove(entry);
        if (!c.make(entry)) {
            skipped.push_back(std::string(c.kind) + " (" + std::strerror(errno) + ")");
            continue;
        }
        const std::string refusal = "refusing to hash " + std::string(c.kind) + ": " + entry.string();

        const auto check = run({"skill", "list", "--check"});
        const auto preview = run({"skill", "remove", "pdf-tools", "--dry-run"});

        ASSERT_FALSE(check.timed_out || preview.timed_out);
        EXPECT_EQ(check.exit_code, 2);
        EXPECT_NE(check.err.find("pdf-tools: integrity-error (" + refusal + ")"), std::string::npos) << check.err;
        EXPECT_EQ(preview.exit_code, 2);
        // The removal names the skill whose folder it cannot check, and what works instead.
        const fs::path folder = root_ / "skills/pdf-tools";
        EXPECT_EQ(preview.err, "Error: Validation error: Skill 'pdf-tools' cannot be checked for local edits: " + refusal +
                                   ". Delete " + folder.string() +
                                   " yourself (what is in it goes with it) and run `plumewise skill remove pdf-tools` "
                                   "again; or delete it and run `plumewise project install` to get the locked content "
                                   "back\n");
        EXPECT_EQ(testing::read_file(root_ / "skills.lock"), lock);
        EXPECT_TRUE(fs::exists(root_ / "skills/pdf-tools/SKILL.md"));
    }
    if (!skipped.empty()) GTEST_SKIP() << "rows this machine does not allow: " << ::testing::PrintToString(skipped);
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
