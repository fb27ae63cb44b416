#include "plumewise/foundation/files/creation_mask.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace plumewise::foundation::files {
namespace {

TEST(FileCreationMask, IsTheProcessUmask) {
    // umask() tells the mask only by setting one; it is put back at once, with no other thread about.
    const mode_t current = ::umask(0);
    ::umask(current);
    EXPECT_EQ(file_creation_mask(), current);
}

}  // namespace
}  // namespace plumewise::foundation::files
