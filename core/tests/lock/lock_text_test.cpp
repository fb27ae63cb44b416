/*
 * Checks that loading a lock from text and loading it from a file give the same result, for
 * project and global locks alike. Each sample text goes through both loaders, and each run is
 * reduced to one string: the lock serialized again, or the detail of the error it threw. Accepted
 * and refused texts can then be compared with the same equality.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::lock {
namespace {

const std::string kMetadata = "[metadata]\nversion = \"3.0\"\n";
// The text ends inside the [[skills]] table, so a key appended to it, such as installed_at,
// belongs to this entry.
const std::string kEntry = "[[skills]]\nid = \"s\"\nname = \"S\"\norigin = { type = \"local\", path = \"p\" }\n"
                           "resolved = { version = \"1\" }\n";

// What a loader gives for a text: the lock, or the lock error's own text.
template <class Lock>
std::string outcome(const std::function<Lock()>& load) {
    // serialize() runs inside the try too, so a ServiceError from writing becomes an outcome just
    // like one from loading.
    try {
        return load().serialize();
    } catch (const ServiceError& error) {
        return error.detail();
    }
}

// The text readers are what the file loaders run after reading: same locks, same errors.
TEST(LockText, ReadsLikeTheFileWithTheSameLocksAndErrors) {
    const std::vector<std::string> texts = {
        kMetadata + kEntry + "installed_at = \"2025-01-02T03:04:05Z\"\n",
        "[metadata]\nversion = \"1.0.0\"\n[[skills]]\nid = \"s\"\nversion = \"1\"\nsource_url = \"https://h/r.git\"\n",
        "[metadata]\nversion = \"2.0\"\n",
        "[metadata\n",
        "x = 1\n",
        kMetadata + "[[skills]]\nid = \"a/b/c\"\nname = \"S\"\norigin = { type = \"local\", path = \"p\" }\n"
                    "resolved = { version = \"1\" }\ninstalled_at = \"2025-01-02T03:04:05Z\"\n",
    };
    testing::ScratchDir dir;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Each round replaces the same file, so the write has to come before the two file loads
        // below.
        const auto path = dir.write("skills.lock", text);
        EXPECT_EQ(outcome<ProjectLock>([&] { return ProjectLock::load_text(text); }),
                  outcome<ProjectLock>([&] { return ProjectLock::load(path); }));
        EXPECT_EQ(outcome<GlobalLock>([&] { return GlobalLock::load_text(text); }),
                  outcome<GlobalLock>([&] { return GlobalLock::load(path); }));
    }
}

}  // namespace
}  // namespace plumewise::core::lock
