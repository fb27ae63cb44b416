/*
 * Covers where the global lock lives, how it is written and read back, and which files it turns
 * away. Paths are worked out from an EnvironmentSnapshot passed in, so the results do not hang on
 * the machine's own variables. The file tests write TOML into a scratch directory, load it, and
 * compare the object or the text left by a save. Loading keeps roots and skills in the order
 * found, while saving sorts both and drops repeated roots.
 */
#include "plumewise/core/lock/global_lock.hpp"

#include <gtest/gtest.h>

#include <plumewise/version.hpp>

#include "lock_test_support.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::lock {
namespace {

using foundation::platform::EnvironmentSnapshot;
using foundation::platform::Platform;
using testing::read_file;
using testing::ScratchDir;


// One entry; `installed_at` is the value as it stands after "installed_at = ".
std::string entry_text(std::string_view id, std::string_view extra = "",
                       std::string_view installed_at = "\"2025-01-01T10:00:00Z\"") {
    // The extra keys must come before [skills.origin], since TOML would otherwise put them in that
    // table, and each must end its own line. The default installed_at brings its own quotes, which
    // lets a case pass a bare date-time instead.
    return "[[skills]]\nid = \"" + std::string(id) + "\"\nname = \"N\"\ninstalled_at = " + std::string(installed_at) + "\n" +
           std::string(extra) + "[skills.origin]\ntype = \"local\"\npath = \"p\"\n[skills.resolved]\nversion = \"1\"\n";
}

TEST(GlobalLockPath, UsesAnAbsoluteXdgConfigHomeElseThePlatformFolder) {
    struct Case {
        EnvironmentSnapshot environment;
        std::optional<std::string> path;
    };
    // A relative or empty XDG_CONFIG_HOME counts as unset and HOME takes over: rel/conf with /h
    // gives /h/.config. On macOS an absolute value still beats the Library folder. The last case
    // has a relative value and no HOME, so there is nothing to fall back on and the call must
    // fail.
    const Case cases[] = {
        {{Platform::Linux, {{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/h"}}}, "/x/conf/plumewise/global-skills.lock"},
        {{Platform::Linux, {{"XDG_CONFIG_HOME", "rel/conf"}, {"HOME", "/h"}}}, "/h/.config/plumewise/global-skills.lock"},
        {{Platform::Linux, {{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}}}, "/h/.config/plumewise/global-skills.lock"},
        {{Platform::MacOs, {{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}}, "/x/plumewise/global-skills.lock"},
        {{Platform::MacOs, {{"HOME", "/h"}}}, "/h/Library/Application Support/plumewise/global-skills.lock"},
        {{Platform::Linux, {{"XDG_CONFIG_HOME", "rel"}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.path) {
            EXPECT_EQ(global_lock_path(c.environment), *c.path);
        } else {
            const std::string error = lock_error_of([&] { global_lock_path(c.environment); });
            EXPECT_TRUE(error.starts_with("Global config directory unavailable: ")) << error;
        }
    }
}

TEST(GlobalLock, WritesAnEmptyLockWithEmptyRootsAndSkills) {
    ScratchDir dir;
    // Neither conf nor plumewise exists in the new scratch directory, so save has to create the
    // parent folders itself.
    const auto path = dir.path() / "conf" / "plumewise" / "global-skills.lock";
    GlobalLock::create().save(path);
    // Both empty lists are written as explicit keys. For covered_roots this matters, because
    // loading tells an absent key from an empty list.
    EXPECT_EQ(read_file(path), "covered_roots = []\nskills = []\n\n" + kWrittenMetadata);
    EXPECT_EQ(GlobalLock::load(path), GlobalLock::create());
}

TEST(GlobalLock, FillsMissingRootsOnLoadAndSortsThemOnSave) {
    ScratchDir dir;
    const auto path = dir.write("g.lock", "[metadata]\nversion = \"3.0\"\nextra = 1\n" + entry_text("b", "unknown = 2\n") +
                                              entry_text("a", "dependencies = [\"b\", \"a\", \"b\"]\n"));
    const GlobalLock lock = GlobalLock::load(path);
    // With the key absent, the roots are filled with the skill ids in file order. Even b is
    // included, although a depends on it.
    EXPECT_EQ(lock.covered_roots, (std::vector<std::string>{"b", "a"}));
    EXPECT_FALSE(lock.metadata.plumewise_version);
    ASSERT_EQ(lock.skills.size(), 2u);
    EXPECT_FALSE(lock.skills[0].last_checked_at || lock.skills[0].last_updated_at);

    // The copy proves that sorting touches only the written text: the object in memory still has b
    // before a afterwards.
    const GlobalLock before = lock;
    lock.save(path);
    EXPECT_EQ(lock, before);
    // Skills and roots are now in id order, but dependencies keep their order and the repeated b,
    // and groups appears as an empty list. The unrecognised keys accepted on load are not written
    // back.
    EXPECT_EQ(read_file(path),
              "covered_roots = [\n    \"a\",\n    \"b\",\n]\n\n" + kWrittenMetadata +
                  "\n[[skills]]\nid = \"a\"\nname = \"N\"\ndependencies = [\n    \"b\",\n    \"a\",\n    \"b\",\n]\n"
                  "groups = []\ninstalled_at = \"2025-01-01T10:00:00Z\"\n\n[skills.origin]\ntype = \"local\"\n"
                  "path = \"p\"\n\n[skills.resolved]\nversion = \"1\"\n"
                  "\n[[skills]]\nid = \"b\"\nname = \"N\"\ndependencies = []\ngroups = []\n"
                  "installed_at = \"2025-01-01T10:00:00Z\"\n\n[skills.origin]\ntype = \"local\"\npath = \"p\"\n\n"
                  "[skills.resolved]\nversion = \"1\"\n");
}

TEST(GlobalLock, KeepsAnExplicitEmptyRootListUntilTheNextSave) {
    ScratchDir dir;
    const auto path = dir.write("g.lock", "covered_roots = []\n[metadata]\nversion = \"3.0\"\n" + entry_text("s"));
    GlobalLock lock = GlobalLock::load(path);
    EXPECT_TRUE(lock.covered_roots.empty());
    lock.save(path);
    // An explicit empty list does not survive a save while skills are present: reading the file
    // again gives s, the id of the only skill.
    EXPECT_EQ(GlobalLock::load(path).covered_roots, std::vector<std::string>{"s"});

    // Roots need not name a locked skill. The list x, x, a is stored as a, x even though the only
    // entry is s.
    lock.covered_roots = {"x", "x", "a"};
    lock.save(path);
    EXPECT_EQ(GlobalLock::load(path).covered_roots, (std::vector<std::string>{"a", "x"}));
}

TEST(GlobalLock, NormalisesTimestampsToUtc) {
    ScratchDir dir;
    // Offsets are folded into UTC: 10:00 at +02:00 becomes 08:00Z, and 05:06:07.250 at -01:00
    // becomes 06:06:07.250Z. The fraction .1234567 is padded to nine digits, .250 stays at three,
    // and a whole second gets none.
    const auto path = dir.write(
        "g.lock", "[metadata]\nversion = \"3.0\"\n" +
                      entry_text("s",
                                 "last_checked_at = \"2025-03-04T05:06:07.250-01:00\"\n"
                                 "last_updated_at = \"2025-03-04T05:06:07.1234567Z\"\n",
                                 "\"2025-01-01T10:00:00+02:00\""));
    GlobalLock lock = GlobalLock::load(path);
    ASSERT_EQ(lock.skills.size(), 1u);
    EXPECT_EQ(time::format_rfc3339(lock.skills[0].installed_at), "2025-01-01T08:00:00Z");
    lock.save(path);
    const std::string text = read_file(path);
    EXPECT_NE(text.find("installed_at = \"2025-01-01T08:00:00Z\"\n"
                        "last_checked_at = \"2025-03-04T06:06:07.250Z\"\n"
                        "last_updated_at = \"2025-03-04T05:06:07.123456700Z\"\n"),
              std::string::npos)
        << text;
}

TEST(GlobalLock, RefusesBadFilesWithTheLockErrors) {
    const std::string head = "[metadata]\nversion = \"3.0\"\n";
    // Version 1.0.0 is refused here just like 2.0, whereas a project lock upgrades it. The entry
    // without installed_at is spelled out by hand because entry_text always writes that key. The
    // unquoted timestamp is a valid TOML date-time, yet it is refused because the field must be a
    // string.
    const std::pair<std::string, std::string> cases[] = {
        {"[metadata]\nversion = \"2.0\"\n", legacy_lock_format("2.0").detail()},
        {"[metadata]\nversion = \"1.0.0\"\n", legacy_lock_format("1.0.0").detail()},
        {head + "[[skills]]\nid = \"s\"\nname = \"N\"\n[skills.origin]\ntype = \"local\"\npath = \"p\"\n"
                "[skills.resolved]\nversion = \"1\"\n",
         "missing field `installed_at`"},
        {head + entry_text("s", "", "2025-01-01T10:00:00Z"), "expected a string"},
        {head + entry_text("s", "", "\"soon\""), "input contains invalid characters"},
        {head + entry_text("a/b/c"),
         "Parse error: skill entry id 'a/b/c' is invalid: Validation error: Skill ID must be 'name' or "
         "'scope/name' using only alphanumeric, dash, or underscore characters"},
    };
    ScratchDir dir;
    for (const auto& [text, part] : cases) {
        const auto path = dir.write("g.lock", text);
        const std::string error = lock_error_of([&] { GlobalLock::load(path); });
        EXPECT_NE(error.find(part), std::string::npos) << error;
        // A refused load must leave the file byte for byte as it was, so the user still has the
        // old contents to recover from.
        EXPECT_EQ(read_file(path), text);
    }
    const auto none = dir.path() / "none";
    EXPECT_EQ(lock_error_of([&] { GlobalLock::load(none); }), "Lock file not found: " + none.string());
}

}  // namespace
}  // namespace plumewise::core::lock
