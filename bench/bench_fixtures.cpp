/*
 * Builds the files the benchmarks read and runs the shell commands they are compared with. Content
 * comes from `words` or `noise`, which draw from the caller's generator, and the tree and skill
 * writers each start a new one from the same seed. Every draw moves that generator on, so adding,
 * dropping or reordering one changes all content after it.
 */
#include "bench_fixtures.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

// POSIX leaves it to the program to declare this variable; `run_shell` passes it on so that the
// child sees the current environment, including a changed PATH.
extern char** environ;

namespace plumewise::bench {

namespace fs = std::filesystem;

namespace {

// Read at the moment `sized` is called, so it has to be set before a fixture is built; one that
// already exists keeps its size.
bool g_smoke = false;

constexpr std::size_t kFilesPerFolder = 50;
constexpr std::size_t kFoldersPerGroup = 20;

constexpr const char* kWords[] = {"skill", "agent", "review", "plan",  "test",   "build", "release", "digest",
                                  "cache", "index", "search", "lock",  "folder", "file",  "archive", "version",
                                  "the",   "a",     "of",     "and",   "to",     "in",    "with",    "for"};

}  // namespace

bool smoke_run() { return g_smoke; }
void set_smoke_run(bool smoke) { g_smoke = smoke; }
std::size_t sized(std::size_t full, std::size_t smoke) { return g_smoke ? smoke : full; }

TempFolder::TempFolder() {
    // `mkdtemp` writes the chosen name over the six X's, so it needs a modifiable string and not a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "plumewise-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor,
    // which would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string words(Generator& generator, std::size_t size) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += kWords[pick(generator)];
        // Breaks the line when the length has just passed a multiple of 72: at 73 bytes, 73 % 72
        // is 1, so a newline follows. The longest word plus its separator is 8 bytes, as wide as
        // this window, so no step can jump over it. A longer word in the list could.
        text += text.size() % 72 < 8 ? '\n' : ' ';
    }
    // The loop can overshoot by a few bytes; the cut gives the exact size, even in the middle of a
    // word.
    text.resize(size);
    return text;
}

std::string noise(Generator& generator, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = generator();
        // Takes the low byte first by shifting, so the bytes do not depend on the machine's byte
        // order. For a size of 10, the second value supplies only two bytes.
        for (std::size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<char>(value >> (8 * j));
    }
    return bytes;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Writes are buffered, so an error may show only at the flush. A file that could not be opened
    // also ends up here, as the stream is already in a failed state.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::vector<fs::path> write_tree(const fs::path& root, std::size_t count, std::size_t min_size,
                                 std::size_t max_size) {
    Generator generator(kSeed);
    std::uniform_int_distribution<std::size_t> size(min_size, max_size);
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < count; ++i) {
        // File 1234 goes to folder 24 (1234 / 50) in group 1 (24 / 20), giving
        // group-1/folder-24/file-1234.bin. Folder numbers run on across groups.
        const std::size_t folder = i / kFilesPerFolder;
        const fs::path dir = root / ("group-" + std::to_string(folder / kFoldersPerGroup)) /
                             ("folder-" + std::to_string(folder));
        // Only the first file of each folder creates it; the other 49 rely on that.
        if (i % kFilesPerFolder == 0) fs::create_directories(dir);
        files.push_back(dir / ("file-" + std::to_string(i) + ".bin"));
        write_file(files.back(), noise(generator, size(generator)));
    }
    return files;
}

void write_skills(const fs::path& root, std::size_t count) {
    Generator generator(kSeed);
    std::uniform_int_distribution<std::size_t> size(200, 6000);
    for (std::size_t i = 1; i <= count; ++i) {
        std::string name = std::to_string(i);
        // Pads to five digits, so 42 becomes skill-00042. The `min` keeps the unsigned subtraction
        // from wrapping when the number has more than five digits.
        name = "skill-" + std::string(5 - std::min<std::size_t>(5, name.size()), '0') + name;
        const fs::path dir = root / name;
        fs::create_directories(dir / "references");
        std::string description = words(generator, 60);
        // `words` inserts line breaks, and the description has to stay on one line of the front
        // matter.
        std::replace(description.begin(), description.end(), '\n', ' ');
        write_file(dir / "SKILL.md", "---\nname: " + name + "\ndescription: " + description + "\n---\n" +
                                         words(generator, size(generator)) + "\n");
        write_file(dir / "references" / "guide.md", words(generator, size(generator)));
        write_file(dir / "references" / "notes.md", words(generator, size(generator)));
    }
}

void write_shaped_skills(const fs::path& root, std::size_t count) {
    Generator generator(kSeed);
    std::uniform_int_distribution<std::size_t> files(2, 49);
    std::uniform_int_distribution<std::size_t> size(500, 15000);
    constexpr const char* kFolders[] = {"references/api", "references/guides", "scripts", "assets/templates"};
    for (std::size_t i = 1; i <= count; ++i) {
        std::string name = std::to_string(i);
        name = "skill-" + std::string(5 - std::min<std::size_t>(5, name.size()), '0') + name;
        const fs::path dir = root / name;
        fs::create_directories(dir);
        std::string description = words(generator, 120);
        std::replace(description.begin(), description.end(), '\n', ' ');
        write_file(dir / "SKILL.md", "---\nname: " + name + "\ndescription: " + description + "\n---\n" +
                                         words(generator, size(generator)) + "\n");
        const std::size_t more = files(generator);
        for (std::size_t f = 0; f < more; ++f) {
            // Files go round the four folders in turn, so a skill with only two extra files has
            // just the two `references` folders.
            const fs::path folder = dir / kFolders[f % std::size(kFolders)];
            fs::create_directories(folder);
            write_file(folder / ("part-" + std::to_string(f) + ".md"), words(generator, size(generator)));
        }
    }
}

bool run_shell(const std::string& command, const fs::path& cwd) {
    // The `&&` makes a failed `cd` fail the whole line, so the command does not run in the wrong
    // folder.
    const std::string line = "cd '" + cwd.string() + "' && " + command + " >/dev/null 2>&1";
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal can interrupt the wait while the child is still running, so only other errors
        // give up.
        if (errno != EINTR) return false;
    }
    // A shell ended by a signal has no exit code and counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace plumewise::bench
