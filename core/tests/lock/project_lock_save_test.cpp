/*
 * Checks what saving a project lock does to the file and to the lock in memory. A save writes a
 * sorted, stamped copy, creates missing folders, follows a symbolic link, and leaves the file
 * untouched when the bytes would be the same or when the write fails. Most tests save into a
 * scratch folder and then load the file again or read its raw bytes. One test lowers the file size
 * limit of the whole process and has to restore it before it goes on.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>

#include <gtest/gtest.h>

#include <plumewise/version.hpp>

#include "lock_test_support.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::lock {
namespace {

using testing::read_file;
using testing::ScratchDir;

// The inode number tells whether a path still names the same file: rewriting in place keeps it,
// while putting a new file under the name changes it. The info struct starts zeroed, so a failed
// stat reports a test failure and returns 0 instead of an indeterminate value.
ino_t inode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
}

// The origin path follows from the id, so "s" gets "p/s". The metadata, depth and parent are left
// to the tests that need them.
ProjectLockedSkillEntry skill(std::string id, std::vector<std::string> dependencies = {},
                              std::vector<std::string> groups = {}) {
    ProjectLockedSkillEntry entry;
    entry.id = std::move(id);
    entry.name = "N";
    entry.origin = model::LocalOrigin{"p/" + entry.id};
    entry.resolved.version = "1";
    entry.dependencies = std::move(dependencies);
    entry.groups = std::move(groups);
    return entry;
}

TEST(ProjectLockSave, WritesACanonicalCopyAndLeavesTheLockAlone) {
    ProjectLock lock;
    lock.metadata.plumewise_version = "0.0.1";
    // Every list is out of order or holds a duplicate, so that each sorting rule shows.
    // Dependencies, required_by and covered roots are treated as sets, sorted and without
    // duplicates, while groups keep both their order and their repeats.
    lock.skills = {skill("pdf-tools", {"b", "a", "b"}, {"review", "docs", "review"}), skill("pdf-core"), skill("pdf")};
    lock.skills[0].required_by = {"z", "y", "z"};
    lock.covered_roots = {"y", "x", "x"};
    lock.bundles = {{"zb", "1", "a", "d", {{"m2", "d", false}, {"m1", "d", true}}}, {"ab", "1", "a", "d", {}}};
    lock.overrides = {{"o2", "x", "d"}, {"o1", "x", "d"}};
    // The copy is taken before the save, because the save must do its sorting and stamping on a
    // copy of its own and leave the caller's lock as it was.
    const ProjectLock before = lock;

    ScratchDir dir;
    // Neither "new" nor "folder" exists yet, so the save has to create both.
    const auto path = dir.path() / "new" / "folder" / "skills.lock";
    lock.save(path);
    EXPECT_EQ(lock, before);

    const ProjectLock saved = ProjectLock::load(path);
    auto ids = [](const auto& entries) {
        std::vector<std::string> out;
        for (const auto& entry : entries) out.push_back(entry.id);
        return out;
    };
    // An id that is a prefix of another sorts first, hence "pdf" before "pdf-core" and
    // "pdf-tools".
    EXPECT_EQ(ids(saved.skills), (std::vector<std::string>{"pdf", "pdf-core", "pdf-tools"}));
    EXPECT_EQ(saved.skills[2].dependencies, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(saved.skills[2].required_by, (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(saved.skills[2].groups, (std::vector<std::string>{"review", "docs", "review"}));
    EXPECT_EQ(saved.covered_roots, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(ids(saved.bundles), (std::vector<std::string>{"ab", "zb"}));
    // Bundles are sorted by id, but the members inside one keep the order they were given.
    EXPECT_EQ(ids(saved.bundles[1].members), (std::vector<std::string>{"m2", "m1"}));
    EXPECT_EQ(ids(saved.overrides), (std::vector<std::string>{"o1", "o2"}));
    // The file carries the version of the running program although the lock said "0.0.1": the
    // stamp is renewed on each save that writes.
    EXPECT_EQ(saved.metadata.plumewise_version, std::string(kVersion));

    const std::string first = read_file(path);
    lock.save(path);
    EXPECT_EQ(read_file(path), first);
    // Saving the loaded lock gives the same bytes again, so the saved form is stable: sorting and
    // stamping a lock already in that form changes nothing.
    saved.save(path);
    EXPECT_EQ(read_file(path), first);
}

TEST(ProjectLockSave, KeepsEntriesThatShareAnIdInTheirOrder) {
    ProjectLock lock = ProjectLock::create();
    // Sorting moves "b" to the end, but the two "a" entries must keep their order, "first" before
    // "second". A sort that is not stable could swap them, and which duplicate comes later matters
    // to the dependency view, where the later one wins.
    lock.skills = {skill("b"), skill("a", {"first"}), skill("a", {"second"})};
    ScratchDir dir;
    const auto path = dir.path() / "skills.lock";
    lock.save(path);
    const ProjectLock saved = ProjectLock::load(path);
    ASSERT_EQ(saved.skills.size(), 3u);
    EXPECT_EQ(saved.skills[0].dependencies, std::vector<std::string>{"first"});
    EXPECT_EQ(saved.skills[1].dependencies, std::vector<std::string>{"second"});
}

TEST(ProjectLockSave, RoundTripsEveryField) {
    // Whole-lock equality can hold here only because the lock is already in saved form: create()
    // has set the current stamp, "r" comes before "team/pdf", and no list holds a duplicate. New
    // fields added to this test must keep to that.
    ProjectLock lock = ProjectLock::create();
    ProjectLockedSkillEntry entry = skill("team/pdf", {"a"}, {"g"});
    entry.origin = model::GitOrigin{"https://h/r.git", model::GitRef::tag("v1"), "skills/pdf"};
    entry.resolved = {"1.2.3", std::string(40, 'a'), "sha256-tree-v2:00"};
    entry.depth = 4294967295u;
    entry.parent_skill = "a";
    entry.required_by = {"a"};
    lock.skills = {skill("r"), entry};
    lock.skills[0].origin = model::RepositoryOrigin{"team", "r", std::nullopt};
    lock.bundles = {{"b", "1", "art", "dig", {{"m", "d", true}}}};
    lock.overrides = {{"m", "anything: at all", "d"}};
    lock.covered_roots = {"r", "team/pdf"};
    ScratchDir dir;
    const auto path = dir.path() / "skills.lock";
    lock.save(path);
    EXPECT_EQ(ProjectLock::load(path), lock);
}

TEST(ProjectLockSave, ALinkedLockStaysALinkWithItsTargetUpdated) {
    ScratchDir dir;
    const auto shared = dir.path() / "shared.lock";
    ProjectLock::create().save(shared);
    const auto link = dir.path() / "skills.lock";
    // The link target is relative and so resolves from the link's own folder, where shared.lock
    // lies.
    std::filesystem::create_symlink("shared.lock", link);

    ProjectLock lock = ProjectLock::create();
    lock.skills = {skill("s")};
    lock.save(link);

    // Both checks are needed: a save that put a new file over the link's name would hold the right
    // text but would break the link and leave shared.lock as it was.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(read_file(shared).find("id = \"s\""), std::string::npos) << read_file(shared);
}

/// A save that would write the bytes the file holds leaves the file itself in place (its inode),
/// and any other text still replaces it.
TEST(ProjectLockSave, WritesOnlyWhenTheBytesChange) {
    // The flag replaced gives the expected answer for the inode and for the bytes alike, since the
    // two must change together or not at all.
    struct Case {
        std::string name;
        std::function<void(ProjectLock&)> change;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"the same lock", [](ProjectLock&) {}, false},
        {"one more skill", [](ProjectLock& lock) { lock.skills.push_back(skill("t")); }, true},
        {"a changed version", [](ProjectLock& lock) { lock.skills[0].resolved.version = "2"; }, true},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const auto path = dir.path() / "skills.lock";
        ProjectLock lock = ProjectLock::create();
        lock.skills = {skill("s")};
        lock.save(path);
        const std::string before = read_file(path);
        const ino_t inode_before = inode_of(path);

        // The lock is loaded from the file before it is changed, so the first case saves just what
        // the file holds and must cause no write.
        ProjectLock again = ProjectLock::load(path);
        c.change(again);
        again.save(path);

        EXPECT_EQ(inode_of(path) != inode_before, c.replaced) << c.name;
        EXPECT_EQ(read_file(path) != before, c.replaced) << c.name;
        EXPECT_EQ(ProjectLock::load(path), again) << c.name;
    }
}

/// A save handed an earlier lock's render writes what a save of its own records writes: the
/// render's text where the records are the same once in saved form, its own text where not.
TEST(ProjectLockSave, AnEarlierRenderServesOnlyTheSameRecords) {
    // The skills and the dependencies of "b" are out of order on purpose, so that the records kept
    // in the render differ from the ones in this lock.
    ProjectLock earlier = ProjectLock::create();
    earlier.skills = {skill("b", {"y", "x"}), skill("a")};
    const RenderedLock rendered = earlier.render();

    struct Case {
        std::string name;
        std::function<void(ProjectLock&)> change;
    };
    // The cases fall into two groups. Reordered or repeated values, or another stamp, give the
    // same saved form, so the render's text fits. A new skill or another version does not, and
    // using the render there would write stale text. In the reordered case the swap puts "b" at
    // index 1, and its {"x", "y", "x"} reduces to the same {"x", "y"} as the earlier {"y", "x"}.
    // In saved form "b" is at index 1 as well.
    const std::vector<Case> cases = {
        {"the same records", [](ProjectLock&) {}},
        {"the same records in another order",
         [](ProjectLock& lock) {
             std::swap(lock.skills[0], lock.skills[1]);
             lock.skills[1].dependencies = {"x", "y", "x"};
         }},
        {"one more skill", [](ProjectLock& lock) { lock.skills.push_back(skill("c")); }},
        {"a changed version", [](ProjectLock& lock) { lock.skills[0].resolved.version = "2"; }},
        {"another program's stamp", [](ProjectLock& lock) { lock.metadata.plumewise_version = "0.0.1"; }},
        {"the same records already in saved form", [&](ProjectLock& lock) { lock = rendered.records; }},
        {"a changed version of records in saved form",
         [&](ProjectLock& lock) {
             lock = rendered.records;
             lock.skills[1].resolved.version = "2";
         }},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        ProjectLock lock = earlier;
        c.change(lock);
        // The plain save gives the reference bytes, and the one handed the render must match them
        // in every case, so the render can only save work and never alter the result.
        lock.save(dir.path() / "own.lock");
        lock.save(dir.path() / "given.lock", &rendered);
        EXPECT_EQ(read_file(dir.path() / "given.lock"), read_file(dir.path() / "own.lock")) << c.name;
    }
    EXPECT_EQ(rendered.text, [&] {
        ScratchDir dir;
        earlier.save(dir.path() / "skills.lock");
        return read_file(dir.path() / "skills.lock");
    }());
}

TEST(ProjectLockSave, AFailedSaveLeavesTheOldFile) {
    ScratchDir dir;
    const auto path = dir.path() / "skills.lock";
    ProjectLock::create().save(path);
    const std::string old = read_file(path);

    ProjectLock bad = ProjectLock::create();
    bad.skills = {skill("s")};
    // A path with the byte 0xFF cannot be written as TOML, so this save fails while the text is
    // being made, before there is anything to put in the file.
    bad.skills[0].origin = model::LocalOrigin{"\xff"};
    const std::string serialize = lock_error_of([&] { bad.save(path); });
    EXPECT_EQ(serialize, "Serialize error: path contains invalid UTF-8 characters");
    EXPECT_EQ(read_file(path), old);

    // A file size limit makes the write of the new text fail half-way, whoever runs the test.
    ProjectLock big = ProjectLock::create();
    for (int i = 0; i < 100; ++i) big.skills.push_back(skill("s" + std::to_string(i)));
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write fails with EFBIG instead, which the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // The limit leaves 64 bytes more than the old lock takes, far too few for a hundred skills.
    // Only the soft limit is lowered; the hard limit stays, so the process is allowed to raise the
    // soft one again.
    const rlimit small{old.size() + 64, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string io = lock_error_of([&] { big.save(path); });
    // The limit holds for every file this process writes, so it is restored before the results are
    // checked.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_EQ(io, "IO error: " + std::make_error_code(std::errc::file_too_large).message());
    EXPECT_EQ(read_file(path), old);
    // A single entry in the folder means that the failed save left no partial or temporary file
    // beside the lock.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace plumewise::core::lock
