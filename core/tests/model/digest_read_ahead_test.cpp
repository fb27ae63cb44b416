/*
 * Checks that a folder digest computed with files read ahead equals one built by hand from the
 * same files, and that a file changing in mid-read is reported predictably. A helper writes the
 * files and returns the byte stream they should hash to. The failure test uses a hook that runs
 * once a file's size is known, and rewrites chosen files at that moment.
 */
#include "model/digest_read_ahead.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "digest_stream.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::model {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

using test::u64_be;

// Enough files for the helpers to read ahead, one of them past the whole-read limit; returns
// the digest stream they make, in path order.
std::string write_many_files(ScratchDir& dir) {
    // The map sorts by name, which gives the stream its path order: large/streamed comes first,
    // and part-0/file-12 precedes part-0/file-3.
    std::map<std::string, std::string> files;
    // Sizes run from 0 to 59 * 97 = 5723 bytes, so an empty file is among them.
    for (int i = 0; i < 60; ++i) {
        files["part-" + std::to_string(i % 3) + "/file-" + std::to_string(i)] =
            std::string(static_cast<std::size_t>(i) * 97, static_cast<char>('a' + i % 26));
    }
    files["large/streamed"] = std::string((1 << 20) + 12345, 'L');
    std::string stream = u64_be(27) + "plumewise content digest v2";
    for (const auto& [name, content] : files) {
        dir.write(name, content);
        // Each length precedes its bytes, so no two trees can share a stream by shifting bytes
        // between name and content. For i = 1 this adds 13, "part-1/file-1", 97 and then 97 times
        // 'b'.
        stream += u64_be(name.size()) + name + u64_be(content.size()) + content;
    }
    return stream;
}

std::string failure_text(const fs::path& root, const AfterSizeRead& after_size_read) {
    try {
        content_digest_v2_observed(root, after_size_read);
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Validation);
        return error.detail();
    }
    return "no failure";
}

TEST(DigestReadAhead, ManyFilesGiveTheDigestOfTheirStreamInPathOrder) {
    ScratchDir dir;
    const std::string stream = write_many_files(dir);
    for (int run = 0; run < 3; ++run) EXPECT_EQ(content_digest_v2(dir.path()), "sha256-tree-v2:" + foundation::crypto::sha256_hex(stream));
}

TEST(DigestReadAhead, TheFirstFileInOrderThatChangesWhileReadIsReported) {
    struct Case {
        const char* name;
        std::set<std::string> changing;  // relative paths rewritten after their size was read
        std::string reported;
        std::string change;
    };
    // In the second case both files shrink to one byte, and part-0/file-9 must win because it
    // sorts before part-2/file-5, whichever is read first. In the first, file-59 grows from 5723
    // to 10000 bytes.
    const Case cases[] = {
        {"grows late in the order", {"part-2/file-59"}, "part-2/file-59", std::string(10000, 'g')},
        {"shrinks, the earlier of two", {"part-2/file-5", "part-0/file-9"}, "part-0/file-9", "s"},
        {"a streamed file shrinks", {"large/streamed"}, "large/streamed", "s"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        write_many_files(dir);
        const AfterSizeRead change = [&](const fs::path& path) {
            if (!c.changing.contains(path.lexically_relative(dir.path()).string())) return;
            // The temporary stream closes at the end of the statement, so the new content is in
            // the file before the hook returns and reading goes on.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.change;
        };
        EXPECT_EQ(failure_text(dir.path(), change),
                  (dir.path() / c.reported).string() + " changed while its content digest was computed; retry")
            << c.name;
    }
}

}  // namespace
}  // namespace plumewise::core::model
