/*
 * Tests publication into the content cache: put_directory makes a private copy of a source folder
 * under `tmp`, renames it to the path derived from the identity, and returns the entry that stands
 * there. An entry is never replaced, so a publisher that comes second, in the same thread, another
 * thread or another process, gets the existing one. Rename and sleep are passed in as calls, which
 * lets tests deny or delay a rename without real waiting. After success and failure alike, `tmp`
 * must hold no leftovers.
 */
#include "plumewise/core/cache/content_cache.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "../model/service_error_text.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::cache {
namespace {

namespace fs = std::filesystem;
using test::service_error_text;
using testing::tree_snapshot;
using Files = std::map<std::string, std::string>;

const CacheIdentity kCommitIdentity = CacheIdentity::Git{"3f786850e387550fdab836ed7e6dc881de23001b"};
// One file lies in a subfolder, so a correct copy has to recurse.
const Files kSkill = {{"SKILL.md", "---\nname: tool\n---\n"}, {"scripts/run.sh", "echo hi\n"}};

class ContentCacheTest : public ::testing::Test {
protected:
    // Only the path is formed here. The folder appears with the first publication, which lets a
    // test show that a refused one created nothing.
    fs::path root() const { return scratch_.path() / "cache"; }

    /// A fresh source folder holding `files`.
    fs::path source(const Files& files) {
        // The counter gives each call its own folder, so several sources can exist side by side in
        // one test.
        const fs::path folder = scratch_.path() / ("source-" + std::to_string(++sources_));
        fs::create_directories(folder);
        for (const auto& [name, content] : files) scratch_.write(folder.lexically_relative(scratch_.path()) / name, content);
        return folder;
    }

    /// Nothing of a publication is left in tmp/ of the cache at `cache_root`.
    static bool no_private_copies_left(const fs::path& cache_root) {
        std::error_code ignored;
        // A cache without `tmp` counts as having no leftovers. The existence check comes first
        // because is_empty throws for a missing folder.
        return !fs::exists(cache_root / "tmp", ignored) || fs::is_empty(cache_root / "tmp");
    }
    bool no_private_copies_left() const { return no_private_copies_left(root()); }

    testing::ScratchDir scratch_;
    int sources_ = 0;
};

TEST_F(ContentCacheTest, PublishesACopyThatIsFoundAgain) {
    const ContentCache cache(root());
    const fs::path from = source(kSkill);
    const CacheEntry entry = cache.put_directory(kCommitIdentity, from);

    EXPECT_EQ(entry.path, root() / "git" / "3f786850e387550fdab836ed7e6dc881de23001b");
    EXPECT_EQ(entry.identity, kCommitIdentity);
    EXPECT_EQ(tree_snapshot(entry.path), tree_snapshot(from));
    // Tools that skip cache folders recognize them by the first line of this tag, so the text is
    // compared byte for byte.
    EXPECT_EQ(testing::read_file(root() / "CACHEDIR.TAG"),
              "Signature: 8a477f597d28d172789f06886806bc55\n"
              "# This file is a cache directory tag created by plumewise.\n"
              "# For information about cache directory tags, see https://bford.ch/cachedir/\n");
    EXPECT_TRUE(no_private_copies_left());

    // A second object with the same root finds the entry, which shows that the state is on disk
    // and not in the object.
    const std::optional<CacheEntry> found = ContentCache(root()).lookup(kCommitIdentity);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, entry.path);
    EXPECT_FALSE(cache.lookup(CacheIdentity::Git{std::string(40, 'f')}));
    EXPECT_FALSE(cache.lookup(CacheIdentity::Git{"../git"}));  // maps to no path: simply absent
}

TEST_F(ContentCacheTest, NeverReplacesAnEntry) {
    const ContentCache cache(root());
    const CacheEntry first = cache.put_directory(kCommitIdentity, source(kSkill));
    const fs::path other = source({{"SKILL.md", "other"}});

    // The identity is already present, so the new content is ignored and the first entry is
    // returned without an error.
    const CacheEntry second = cache.put_directory(kCommitIdentity, other);
    EXPECT_EQ(second.path, first.path);
    EXPECT_EQ(tree_snapshot(second.path), tree_snapshot(source(kSkill)));
    // The source of a publication that was not needed must be left untouched as well.
    EXPECT_EQ(tree_snapshot(other), (std::map<std::string, std::string>{{"SKILL.md", "other"}}));
}

TEST_F(ContentCacheTest, RefusesAnUnmappableIdentityOrASourceThatIsNotAFolder) {
    const ContentCache cache(root());
    const fs::path file = scratch_.write("plain-file", "x");
    EXPECT_EQ(service_error_text([&] { cache.put_directory(kCommitIdentity, file); }),
              "Validation error: cache put source is not a directory: " + file.string());
    EXPECT_EQ(service_error_text([&] { cache.put_directory(kCommitIdentity, scratch_.path() / "missing"); }),
              "Validation error: cache put source is not a directory: " + (scratch_.path() / "missing").string());
    EXPECT_EQ(service_error_text([&] { cache.put_directory(CacheIdentity::Registry{"r", "a/b/c", "1"}, source(kSkill)); }),
              "Validation error: registry skill must be 'name' or 'scope/name'");
    // All three refusals happen before anything is written; not even the cache root exists
    // afterwards.
    EXPECT_FALSE(fs::exists(root()));
}

// A link is refused, leaving no temporary folder; where links are kept, one below the source is
// published as a link with its target text, whatever it points at, and never followed.
TEST_F(ContentCacheTest, RefusesLinksUnlessKeptAndLeavesNoTemporaryFolder) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& source)> plant;  // returns the link
        const char* kept_as;  // the link's target in the entry where links are kept; none: refused
    };
    const Case cases[] = {
        {"link to a file deep inside",
         [](const fs::path& from) {
             fs::create_symlink("/etc/hostname", from / "scripts" / "host");
             return from / "scripts" / "host";
         },
         "/etc/hostname"},
        {"link to a folder",
         [](const fs::path& from) {
             fs::create_directory_symlink("/etc", from / "etc");
             return from / "etc";
         },
         "/etc"},
        {"dangling link",
         [](const fs::path& from) {
             fs::create_symlink("missing", from / "gone");
             return from / "gone";
         },
         "missing"},
        {"link beside the skill to a file in the tree",
         [](const fs::path& from) {
             fs::create_symlink("SKILL.md", from / "CLAUDE.md");
             return from / "CLAUDE.md";
         },
         "SKILL.md"},
        {"the source itself",
         [this](const fs::path& from) {
             const fs::path link = scratch_.path() / ("linked-" + from.filename().string());
             fs::create_directory_symlink(from, link);
             return link;
         },
         nullptr},
    };
    for (const CachedLinks links : {CachedLinks::Refused, CachedLinks::Kept}) {
        for (const Case& c : cases) {
            // Each case gets its own cache root, since all of them publish the same identity and
            // an existing entry would hide the result. The first folder is the link mode, the
            // second the source counter, which source() raises in each pass: 0 for the first case,
            // 1 for the next.
            const ContentCache cache(root() / std::to_string(static_cast<int>(links)) / std::to_string(sources_));
            const fs::path from = source(kSkill);
            const fs::path link = c.plant(from);
            // Only the last case puts its link directly in the scratch folder. There the link is
            // what gets published; in the others it is the folder that contains the link.
            const fs::path published = link.parent_path() == scratch_.path() ? link : from;
            const std::string shown = std::string(c.name) + (links == CachedLinks::Kept ? ", kept" : ", refused");
            // A null kept_as marks the source itself being a link, which is refused in both modes.
            if (links == CachedLinks::Kept && c.kept_as != nullptr) {
                const CacheEntry entry = cache.put_directory(kCommitIdentity, published, links);
                EXPECT_EQ(tree_snapshot(entry.path), tree_snapshot(from)) << shown;
                // Carries the link's place over from source to entry: `scripts/host` below the
                // source becomes `scripts/host` below the entry.
                const fs::path copied = entry.path / link.lexically_relative(from);
                EXPECT_TRUE(fs::is_symlink(copied)) << shown;
                EXPECT_EQ(fs::read_symlink(copied), c.kept_as) << shown;
            } else {
                // The message names the link and not the source folder, so a user can find it in a
                // large tree.
                EXPECT_EQ(service_error_text([&] { cache.put_directory(kCommitIdentity, published, links); }),
                          "IO error: refusing to cache symlink: " + link.string())
                    << shown;
                EXPECT_FALSE(cache.lookup(kCommitIdentity)) << shown;
            }
            EXPECT_TRUE(no_private_copies_left(cache.root())) << shown;
        }
    }
}

/// A rename that is denied a number of times before it reaches the real one, counting the calls
/// and the sleeps between them.
struct DeniedRenames {
    int denials = 0;
    std::error_code denial = std::make_error_code(std::errc::permission_denied);
    int attempts = 0;
    std::vector<std::chrono::milliseconds> sleeps;

    // The returned calls point back to this object, so it must outlive the cache that uses them.
    // Sleeps are recorded instead of waited for, which keeps the retry tests fast.
    CachePublishCalls calls() {
        return {
            .rename =
                [this](const fs::path& from, const fs::path& to) {
                    // The counter goes up on denied and real calls alike. With 3 denials, calls 0,
                    // 1 and 2 are denied and the fourth reaches the real rename, leaving attempts
                    // at 4.
                    if (attempts++ < denials) return denial;
                    return CachePublishCalls::system().rename(from, to);
                },
            .sleep = [this](std::chrono::milliseconds delay) { sleeps.push_back(delay); },
        };
    }
};

TEST_F(ContentCacheTest, RetriesARenameOnlyWhileItIsDenied) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        int denials;
        std::errc error;
        int attempts;
        std::size_t sleeps;
        bool published;
    };
    // The limit is 11 attempts with 10 sleeps between them. Ten denials still leave one attempt
    // that succeeds; after the eleventh denial there is neither another sleep nor another attempt.
    // An error that is not a denial gets no retry at all.
    const Case cases[] = {
        {"ten denials, then it goes through", 10, std::errc::permission_denied, 11, 10, true},
        {"eleven denials are too many", 11, std::errc::permission_denied, 11, 10, false},
        {"EPERM counts as denied", 3, std::errc::operation_not_permitted, 4, 3, true},
        {"another error ends at once", 1, std::errc::cross_device_link, 1, 0, false},
    };
    for (const Case& c : cases) {
        DeniedRenames renames{.denials = c.denials, .denial = std::make_error_code(c.error), .attempts = 0, .sleeps = {}};
        const ContentCache cache(root(), renames.calls());
        // The cases share one root, so each derives its identity from its name and cannot find the
        // entry of an earlier case.
        const CacheIdentity identity = CacheIdentity::Local{foundation::crypto::sha256_hex(c.name)};
        const std::string error = service_error_text([&] { cache.put_directory(identity, source(kSkill)); });

        EXPECT_EQ(renames.attempts, c.attempts) << c.name;
        // The delay is the same 50 ms each time and does not grow, so a publisher gives up after
        // about half a second of waiting.
        EXPECT_EQ(renames.sleeps, std::vector<milliseconds>(c.sleeps, milliseconds(50))) << c.name;
        EXPECT_EQ(cache.lookup(identity).has_value(), c.published) << c.name;
        // service_error_text returns `(no error)` when nothing was thrown. Otherwise the message
        // must be that of the last rename error.
        EXPECT_EQ(error, c.published ? "(no error)" : "IO error: " + std::make_error_code(c.error).message()) << c.name;
        EXPECT_TRUE(no_private_copies_left()) << c.name;
    }
}

TEST_F(ContentCacheTest, UsesTheEntryOfAWriterThatRenamedFirst) {
    const fs::path winner_source = source({{"SKILL.md", "published first"}});
    CachePublishCalls racing = CachePublishCalls::system();
    // This runs once the private copy is complete and just before it is renamed. The other writer
    // fills the target first, so the real rename fails on a non-empty folder, and put_directory
    // has to return the winner's entry instead of that error.
    racing.rename = [&](const fs::path& from, const fs::path& to) {
        // Uses a cache with the system calls; going through `racing` again would call this
        // function without end.
        ContentCache(root()).put_directory(kCommitIdentity, winner_source);  // another process wins meanwhile
        return CachePublishCalls::system().rename(from, to);
    };

    const CacheEntry entry = ContentCache(root(), racing).put_directory(kCommitIdentity, source(kSkill));
    EXPECT_EQ(tree_snapshot(entry.path), tree_snapshot(winner_source));
    EXPECT_TRUE(no_private_copies_left());
}

TEST_F(ContentCacheTest, ConcurrentPublishersInThreadsShareOneEntry) {
    constexpr int kPublishers = 8;
    for (int round = 0; round < 5; ++round) {
        const CacheIdentity identity = CacheIdentity::ZipUrl{foundation::crypto::sha256_hex("round-" + std::to_string(round))};
        std::vector<fs::path> sources;
        // Sources are made before the threads start because source() changes the counter without a
        // lock. They all hold the same files, so the entry can be compared with any of them,
        // whoever wins.
        for (int i = 0; i < kPublishers; ++i) sources.push_back(source(kSkill));
        // Sized in advance, so that each thread writes to its own element and no lock is needed.
        std::vector<std::string> outcomes(kPublishers);
        // Holds every thread until all have arrived, which makes their publications overlap as far
        // as possible.
        std::latch start(kPublishers);
        std::vector<std::thread> publishers;
        for (int i = 0; i < kPublishers; ++i) {
            // The index is captured by value because the loop goes on changing it while the
            // threads run.
            publishers.emplace_back([&, i] {
                start.arrive_and_wait();
                // The error is turned into text inside the thread, since an exception that left
                // the thread function would end the whole process.
                outcomes[i] = service_error_text([&] { ContentCache(root()).put_directory(identity, sources[i]); });
            });
        }
        for (std::thread& publisher : publishers) publisher.join();

        const std::string entry = (root() / identity.relative_path()).string();
        EXPECT_EQ(outcomes, std::vector<std::string>(kPublishers, "(no error)")) << "round " << round;
        EXPECT_EQ(tree_snapshot(entry), tree_snapshot(sources[0])) << "round " << round;
        // Each round adds one entry however many publishers took part: after round 0 there is 1,
        // after round 4 there are 5.
        EXPECT_EQ(ContentCache::list_entries(root() / "zip", 1).size(), static_cast<std::size_t>(round + 1));
        EXPECT_TRUE(no_private_copies_left()) << "round " << round;
    }
}

TEST_F(ContentCacheTest, ConcurrentPublishersInTwoProcessesShareOneEntry) {
    const fs::path first_source = source(kSkill);
    const fs::path second_source = source(kSkill);
    for (int round = 0; round < 10; ++round) {
        const CacheIdentity identity = CacheIdentity::Local{foundation::crypto::sha256_hex("process-round-" + std::to_string(round))};
        // `start` works as a gate that opens when it is closed, and `results` carries one letter
        // back from each child.
        testing::Pipe start, results;
        const auto publisher = [&](const fs::path& from) {
            return [&, from] {
                // A child inherits both ends of each pipe. If it kept its own write end of `start`
                // open, its read would never see the end of the pipe and it would wait for ever.
                start.close_write();
                results.close_read();
                start.receive();  // both go when the test closes its end
                const std::string error = service_error_text([&] { ContentCache(root()).put_directory(identity, from); });
                results.send(error == "(no error)" ? 'P' : 'E');
                return 0;
            };
        };
        const pid_t first = testing::fork_child(publisher(first_source));
        const pid_t second = testing::fork_child(publisher(second_source));
        // Opens the gate for both children at once. It must come after both forks, or the first
        // child would start before the second exists.
        start.close_write();
        // Without this the test would hold a write end itself, and a child that died without
        // answering would leave the reads below hanging.
        results.close_write();
        // The children may answer in either order. That does not matter, as both letters have to
        // be `P`.
        const std::string answers = {results.receive(), results.receive()};
        testing::wait_for(first);
        testing::wait_for(second);

        EXPECT_EQ(answers, "PP") << "round " << round;
        EXPECT_EQ(tree_snapshot(root() / identity.relative_path()), tree_snapshot(first_source)) << "round " << round;
        EXPECT_TRUE(no_private_copies_left()) << "round " << round;
    }
    EXPECT_EQ(ContentCache::list_entries(root() / "local", 1).size(), 10u);
}

TEST_F(ContentCacheTest, TagThatCannotBeWrittenDoesNotStopAPublication) {
    // A non-empty folder where the tag belongs blocks writing it even for root, which changed
    // permissions would not do. The folder must still be there afterwards.
    fs::create_directories(root() / "CACHEDIR.TAG" / "occupied");
    const CacheEntry entry = ContentCache(root()).put_directory(kCommitIdentity, source(kSkill));
    EXPECT_TRUE(fs::is_directory(entry.path));
    EXPECT_TRUE(fs::is_directory(root() / "CACHEDIR.TAG"));
}

// The checks run in a child without write access to the cache; it exits 0 when all of them hold.
// The child works from the folder that holds both, given by paths relative to it, so that the
// account it drops to need not be able to search that folder's ancestors (a private TMPDIR).
int read_only_cache_checks(const fs::path& folder, const fs::path& root, const fs::path& source) {
    std::error_code moved;
    fs::current_path(folder, moved);
    // Each failed step has its own exit code, so the status of the child tells which one it was.
    if (moved) return 6;
    // Permission bits do not hold root back, so a test run as root has to switch to another
    // account. The group goes first, because after setuid the process no longer has the right to
    // change it.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
    const ContentCache cache(root);
    const std::optional<CacheEntry> found = cache.lookup(kCommitIdentity);
    if (!found || !fs::is_regular_file(found->path / "SKILL.md")) return 3;
    // The entry exists, so put_directory must return it without needing to write anything in the
    // cache.
    if (cache.put_directory(kCommitIdentity, source).path != found->path) return 4;
    // A new identity does need a write, and the denial has to come through as the plain IO error.
    const std::string refused = service_error_text([&] { cache.put_directory(CacheIdentity::Git{std::string(40, 'e')}, source); });
    if (refused != "IO error: " + std::make_error_code(std::errc::permission_denied).message()) return 5;
    return 0;
}

// Folders and files are given separate modes because a folder needs the execute bit to be entered.
// The root is changed first, and each subfolder is changed before the iterator descends into it.
void set_tree_permissions(const fs::path& root, fs::perms folder, fs::perms file) {
    fs::permissions(root, folder);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        fs::permissions(entry.path(), entry.is_directory() ? folder : file);
    }
}

TEST_F(ContentCacheTest, ReadOnlyCacheStillServesItsEntries) {
    const fs::path from = source(kSkill);
    ContentCache(root()).put_directory(kCommitIdentity, from);
    constexpr fs::perms kReadable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    constexpr fs::perms kSearchable = kReadable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // Covers the whole scratch folder, so the account the child switches to can also read the
    // source.
    set_tree_permissions(scratch_.path(), kSearchable, kReadable);

    // The checks run in a child process, so the changed account and working folder do not reach
    // the remaining tests. _exit ends that child without running destructors or exit handlers it
    // shares with the test process.
    EXPECT_EXIT(::_exit(read_only_cache_checks(scratch_.path(), root().lexically_relative(scratch_.path()),
                                               from.lexically_relative(scratch_.path()))),
                ::testing::ExitedWithCode(0), "");

    // Gives the owner write access again; without it an ordinary user could not delete what these
    // folders contain.
    set_tree_permissions(scratch_.path(), fs::perms::owner_all, fs::perms::owner_read | fs::perms::owner_write);
}

struct RootCase {
    const char* name;
    foundation::platform::Platform platform;
    std::map<std::string, std::string> variables;
    // Holds either the path or, where no folder can be determined, the full error message.
    std::string expected;
};

TEST(ContentCacheRoot, ComesFromTheVariableOrThePlatformCacheFolder) {
    // Whitespace is used only to decide whether the variable counts as set: blanks alone,
    // including the wide space U+3000, are ignored, while ` rel/c ` keeps its spaces. An ignored
    // variable falls through to the platform folder, where XDG_CACHE_HOME wins over HOME on Linux.
    const RootCase cases[] = {
        {"variable wins", foundation::platform::Platform::Linux, {{"PLUMEWISE_CACHE_DIR", "/c"}, {"HOME", "/h"}}, "/c"},
        {"taken as written", foundation::platform::Platform::Linux, {{"PLUMEWISE_CACHE_DIR", " rel/c "}}, " rel/c "},
        {"blanks only are ignored", foundation::platform::Platform::Linux, {{"PLUMEWISE_CACHE_DIR", " \t\u3000"}, {"HOME", "/h"}},
         "/h/.cache/plumewise"},
        {"empty is ignored", foundation::platform::Platform::Linux,
         {{"PLUMEWISE_CACHE_DIR", ""}, {"XDG_CACHE_HOME", "/x"}, {"HOME", "/h"}}, "/x/plumewise"},
        {"invalid UTF-8 is ignored", foundation::platform::Platform::Linux, {{"PLUMEWISE_CACHE_DIR", "/c\xff"}, {"HOME", "/h"}},
         "/h/.cache/plumewise"},
        {"macOS", foundation::platform::Platform::MacOs, {{"HOME", "/Users/u"}}, "/Users/u/Library/Caches/plumewise"},
        {"no platform folder", foundation::platform::Platform::Linux, {},
         "Configuration error: could not determine the platform cache directory on this platform; set "
         "PLUMEWISE_CACHE_DIR to override"},
    };
    for (const RootCase& c : cases) {
        // The variables are passed in as a snapshot, so the result does not depend on the
        // machine's own environment and the macOS case runs on Linux too.
        const foundation::platform::EnvironmentSnapshot environment{.platform = c.platform, .variables = c.variables};
        std::string found;
        const std::string error = service_error_text([&] { found = ContentCache::root_dir(environment).string(); });
        // When root_dir throws, `found` stays empty and the message is compared instead, so one
        // column serves for both outcomes.
        EXPECT_EQ(found.empty() ? error : found, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace plumewise::core::cache
