/*
 * Checks three rules on entry names as plain strings, with no archive involved: a path must stay
 * inside its folder, the binary may lie at the top or one folder down, and a zip name must avoid
 * what Windows reserves.
 */
#include <gtest/gtest.h>

#include "self_install/archive_names.hpp"
#include "plumewise/framework/self_install/release_archive.hpp"

namespace plumewise::framework::self_install {
namespace {

// Both slashes separate parts. Only a part that is exactly ".." climbs, so "a..b/c" is fine.
TEST(ArchiveNames, AnEntryIsSafeOnlyWhenItStaysInside) {
    for (const char* name : {"../x", "/etc/x", "\\x", "C:x", "a/../../x", "a\\..\\x", "", "a/b:c"}) {
        EXPECT_FALSE(is_safe_entry_path(name)) << name;
    }
    for (const char* name : {"a/./b", "plumewise", "./plumewise", "dir/", "a..b/c", "a\\b"}) {
        EXPECT_TRUE(is_safe_entry_path(name)) << name;
    }
}

// Empty and "." parts do not count as folders, so "dist//./plumewise" is one deep.
TEST(ArchiveNames, TheBinaryIsAtTheTopOrInOneFolder) {
    for (const char* name : {"plumewise", "./plumewise", "plumewise-1.4.0\\plumewise", "dist/plumewise",
                             "dist//./plumewise"}) {
        EXPECT_TRUE(is_binary_entry(name, "plumewise")) << name;
    }
    for (const char* name : {"a/b/plumewise", "Plumewise", "dist/plumewise.sig", ""}) {
        EXPECT_FALSE(is_binary_entry(name, "plumewise")) << name;
    }
}

// Device names are matched in any case and with an extension, but only whole: "nul.txt" fails,
// "nully/x" passes.
TEST(ArchiveNames, AZipNameMustBePortable) {
    for (const char* name : {"dir/LPT1", "NUL", "con", "a/Com9", "nul.txt", "CONIN$", "clock$/x", "a\x01b", "a<b",
                             "a>b", "a\"b", "a|b", "a?b", "a*b", "a\x7f"}) {
        EXPECT_FALSE(is_portable_zip_name(name)) << name;
    }
    for (const char* name : {"plumewise", "dist/plumewise", "LPT", "COM10", "console", "nully/x", "a b"}) {
        EXPECT_TRUE(is_portable_zip_name(name)) << name;
    }
}

}  // namespace
}  // namespace plumewise::framework::self_install
