// Reading a skills.lock of 5,000 entries against the bare TOML parse of the same file.

#include <fstream>
#include <string>

#include "bench_fixtures.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "ratio_table.hpp"

namespace plumewise::bench {
namespace {

namespace fs = std::filesystem;

// Each digit uses one draw of the generator, so a 40-digit commit hash followed by a 64-digit
// checksum moves it on by 104.
std::string hex(Generator& generator, std::size_t digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    while (text.size() < digits) text += kDigits[generator() % 16];
    return text;
}

// Builds a lock through the library's own types and saves it, so the measured file has the form
// that `save` writes.
struct LockFile {
    LockFile() {
        Generator generator(kSeed);
        core::lock::ProjectLock lock = core::lock::ProjectLock::create();
        const std::size_t count = sized(5000, 50);
        for (std::size_t i = 0; i < count; ++i) {
            core::lock::ProjectLockedSkillEntry entry;
            // The index makes each id and URL unique, while versions repeat in a cycle of seven:
            // entry 10 gets tag v1.3.0 and version 1.3.0.
            entry.id = "skill-" + std::to_string(i);
            entry.name = entry.id;
            entry.origin = core::model::GitOrigin{.url = "https://git.example.test/org/repo-" + std::to_string(i) + ".git",
                                           .ref = core::model::GitRef::tag("v1." + std::to_string(i % 7) + ".0")};
            entry.resolved = {.version = "1." + std::to_string(i % 7) + ".0",
                              .commit_hash = hex(generator, 40),
                              .checksum = "sha256-tree-v2:" + hex(generator, 64)};
            entry.groups = {"default"};
            lock.skills.push_back(std::move(entry));
        }
        // This has to come before the copy below, which is made from the saved bytes.
        lock.save(paths[0]);
        // The same lock with one more line: a run parses a text it has just parsed only once, so
        // the measures alternate between two texts to time the parse itself.
        std::ofstream(paths[1], std::ios::binary) << foundation::files::read_file(paths[0]) << "\n";
    }
    // Declared before `paths`, whose initializers use it; members are built in the order of
    // declaration.
    TempFolder folder;
    fs::path paths[2] = {folder.path() / "skills.lock", folder.path() / "skills-2.lock"};
};

const LockFile& lock_file() {
    // Built on the first call and shared by both measures. They call it before their timed loops,
    // so building it is not counted.
    static const LockFile file;
    return file;
}

void BM_ProjectLockLoad(benchmark::State& state) {
    const LockFile& file = lock_file();
    // Static, so the alternation carries on when the library calls this function again with
    // another iteration count.
    static std::size_t round = 0;
    for (auto _ : state) benchmark::DoNotOptimize(core::lock::ProjectLock::load(file.paths[round++ % 2]));
}

void BM_BareTomlParse(benchmark::State& state) {
    const LockFile& file = lock_file();
    static std::size_t round = 0;
    for (auto _ : state) {
        // Reading the file is part of the timed work here, since `load` also starts from a path.
        benchmark::DoNotOptimize(core::toml::parse_toml(foundation::files::read_file(file.paths[round++ % 2])));
    }
}

BENCHMARK(BM_ProjectLockLoad)->Apply(measure_settings);
BENCHMARK(BM_BareTomlParse)->Apply(measure_settings);

// The benchmark names are plain strings, so renaming a function above means changing them here
// too.
const DeclarePair kLockLoad({"ProjectLock::load, 5,000 entries", "BM_ProjectLockLoad", "bare TOML parse",
                             "BM_BareTomlParse", 1.3});

}  // namespace
}  // namespace plumewise::bench
