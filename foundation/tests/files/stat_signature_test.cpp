#include "plumewise/foundation/files/stat_signature.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::foundation::files {
namespace {

TEST(StatSignature, IsRacyWithinTheTimeStampsGranularity) {
    constexpr std::int64_t second = 1'000'000'000;
    const std::int64_t moment = 1'800'000'000 * second + 500'000'000;
    struct Case {
        const char* what;
        std::int64_t mtime;
        std::int64_t ctime;
        bool racy;
    };
    const std::vector<Case> cases = {
        {"written at the moment", moment, moment, true},
        {"written after the moment", moment + second, moment + second, true},
        {"written a second before", moment - second, moment - second, false},
        {"modification time put back, changed at the moment", moment - 100 * second, moment, true},
        {"whole seconds, one before", moment - second - 500'000'000, moment - second - 500'000'000, true},
        {"whole seconds, three before", moment - 3 * second - 500'000'000, moment - 3 * second - 500'000'000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_racy(StatSignature{.size = 1, .mtime_ns = c.mtime, .ctime_ns = c.ctime}, moment), c.racy) << c.what;
    }
}

}  // namespace
}  // namespace plumewise::foundation::files
