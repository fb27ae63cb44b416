// The content digest over many mid-sized files and over many small ones, against sha256sum over
// the same files, the one-core SHA-256 floor and a one-thread walk-and-read.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>

#include "bench_fixtures.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "ratio_table.hpp"

namespace plumewise::bench {
namespace {

namespace fs = std::filesystem;

// A folder of files and every file's bytes, read once so the page cache holds them.
struct DigestTree {
    DigestTree(std::size_t count, std::size_t min_size, std::size_t max_size) {
        for (const fs::path& file : write_tree(folder.path(), count, min_size, max_size)) {
            std::string bytes(fs::file_size(file), '\0');
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t got = ::read(fd, bytes.data(), bytes.size());
            ::close(fd);
            if (got != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short read " + file.string());
            contents.push_back(std::move(bytes));
        }
    }
    TempFolder folder;
    std::vector<std::string> contents;
};

// 100 MB in 2,000 files of 25 to 75 KB.
const DigestTree& large_tree() {
    static const DigestTree tree(sized(2000, 40), 25'000, 75'000);
    return tree;
}

// 20,000 files of 64 B to 2 KiB.
const DigestTree& small_tree() {
    static const DigestTree tree(sized(20000, 200), 64, 2048);
    return tree;
}

void digest(benchmark::State& state, const DigestTree& tree) {
    for (auto _ : state) benchmark::DoNotOptimize(core::model::content_digest_v2(tree.folder.path()));
}

void BM_DigestLargeTree(benchmark::State& state) { digest(state, large_tree()); }
void BM_DigestSmallFiles(benchmark::State& state) { digest(state, small_tree()); }

// Hashing the same bytes from memory on one core: no file system at all.
void BM_Sha256Floor(benchmark::State& state) {
    const DigestTree& tree = large_tree();
    for (auto _ : state) {
        foundation::crypto::Sha256 hash;
        for (const std::string& bytes : tree.contents) hash.update(bytes);
        benchmark::DoNotOptimize(hash.finish());
    }
}

void BM_Sha256sumCommand(benchmark::State& state) {
    const DigestTree& tree = large_tree();
    for (auto _ : state) {
        if (!run_shell("find . -type f -print0 | sort -z | xargs -0 sha256sum", tree.folder.path())) {
            state.SkipWithError("sha256sum failed");
            return;
        }
    }
}

// Reads every file below `folder` once, on this thread, hashing nothing.
std::size_t walk_and_read(const std::string& folder, std::array<char, 65536>& buffer) {
    std::size_t total = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        if (entry->d_type == DT_DIR) {
            total += walk_and_read(path, buffer);
            continue;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(got);
        ::close(fd);
    }
    ::closedir(dir);
    return total;
}

void BM_WalkAndReadFloor(benchmark::State& state) {
    const DigestTree& tree = small_tree();
    std::array<char, 65536> buffer;
    for (auto _ : state) benchmark::DoNotOptimize(walk_and_read(tree.folder.path().string(), buffer));
}

BENCHMARK(BM_DigestLargeTree)->Apply(measure_settings);
BENCHMARK(BM_Sha256Floor)->Apply(measure_settings);
BENCHMARK(BM_Sha256sumCommand)->Apply(measure_settings);
BENCHMARK(BM_DigestSmallFiles)->Apply(measure_settings);
BENCHMARK(BM_WalkAndReadFloor)->Apply(measure_settings);

const DeclarePair kAgainstSha256sum({"content_digest_v2, 100 MB in 2,000 files", "BM_DigestLargeTree",
                                     "find, sort and xargs sha256sum", "BM_Sha256sumCommand", std::nullopt});
const DeclarePair kAgainstShaFloor({"content_digest_v2, 100 MB in 2,000 files", "BM_DigestLargeTree",
                                    "one-core SHA-256 of the bytes in memory", "BM_Sha256Floor", 1.2});
const DeclarePair kSmallFiles({"content_digest_v2, 20,000 small files", "BM_DigestSmallFiles",
                               "one-thread walk-and-read", "BM_WalkAndReadFloor", 1.2});

}  // namespace
}  // namespace plumewise::bench
