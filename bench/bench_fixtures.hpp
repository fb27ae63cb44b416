#pragma once

// Seeded fixtures for the measures: every run of the program builds the same files, in a
// temporary folder that is removed again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace plumewise::bench {

/// Full sizes, or the smallest ones for the CI smoke run (`--smoke`).
bool smoke_run();
void set_smoke_run(bool smoke);
/// `full` normally, `smoke` in a smoke run.
std::size_t sized(std::size_t full, std::size_t smoke);

/// The generator every fixture draws from; the same seed gives the same files.
using Generator = std::mt19937_64;
inline constexpr std::uint64_t kSeed = 20261216;

/// A fresh folder below the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// `size` bytes of lower-case words, compressible about as much as prose.
std::string words(Generator& generator, std::size_t size);
/// `size` bytes that do not compress.
std::string noise(Generator& generator, std::size_t size);

void write_file(const std::filesystem::path& path, const std::string& bytes);

/// `count` files of `min_size` to `max_size` random bytes below `root`, 50 to a folder, in
/// two levels of folders; returns their paths.
std::vector<std::filesystem::path> write_tree(const std::filesystem::path& root, std::size_t count,
                                              std::size_t min_size, std::size_t max_size);

/// `count` skill folders below `root` (`skill-00001`...), each a SKILL.md and a few files.
void write_skills(const std::filesystem::path& root, std::size_t count);

/// `count` skill folders below `root` shaped like public ones: a SKILL.md and 2 to 49 more files
/// of prose (about 200 KB a skill) in two levels of folders (`references/<area>/`, `scripts/`).
void write_shaped_skills(const std::filesystem::path& root, std::size_t count);

/// Runs the command line through the shell in `cwd`, output discarded; false when it fails.
bool run_shell(const std::string& command, const std::filesystem::path& cwd);

}  // namespace plumewise::bench
