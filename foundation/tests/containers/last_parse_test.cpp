#include "plumewise/foundation/containers/last_parse.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/files/stat_signature.hpp"
#include "plumewise/testing/file_times.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::foundation::containers {
namespace {

TEST(LastParse, ParsesATextOnceAndAnyOtherTextAnew) {
    struct Step {
        std::string text;
        bool parses;  ///< whether the parser runs for this text
    };
    const std::vector<Step> steps = {
        {"a = 1", true}, {"a = 1", false}, {"a = 2", true}, {"a = 1", true}, {"a = 1", false}, {"", true},
    };
    LastParse<std::vector<std::string>> last;
    int parses = 0;
    for (const Step& step : steps) {
        const int before = parses;
        const std::vector<std::string> value = last.get(step.text, [&](std::string_view text) {
            ++parses;
            return std::vector<std::string>{std::string(text)};
        });
        EXPECT_EQ(value, std::vector<std::string>{step.text}) << step.text;
        EXPECT_EQ(parses - before, step.parses ? 1 : 0) << step.text;
    }
}

TEST(LastParse, HandsOutCopiesOrTheSharedResultAndKeepsNothingOfAFailedParse) {
    LastParse<std::vector<int>> last;
    int parses = 0;
    const auto parse = [&](std::string_view text) {
        ++parses;
        if (text == "bad") throw std::runtime_error("bad text");
        return std::vector<int>{static_cast<int>(text.size())};
    };
    std::vector<int> first = last.get("abc", parse);
    first.push_back(9);
    EXPECT_EQ(last.get("abc", parse), std::vector<int>{3});

    EXPECT_THROW(last.get("bad", parse), std::runtime_error);
    EXPECT_THROW(last.get("bad", parse), std::runtime_error);
    EXPECT_EQ(last.get("abc", parse), std::vector<int>{3});
    // Readers that change nothing share the one result.
    const std::shared_ptr<const std::vector<int>> shared = last.share("abc", parse);
    EXPECT_EQ(shared, last.share("abc", parse));
    EXPECT_EQ(*shared, std::vector<int>{3});
    EXPECT_EQ(parses, 3);
}

// A file's text is read again whenever its signature may hide a change: a replacement (even one
// with the same size and modification time), a file written just now, a link, or a text that
// another caller parsed since.
TEST(LastParse, ReadsAFileAgainOnlyWhenItsSignatureMayHideAChange) {
    namespace fs = std::filesystem;
    const testing::ScratchDir dir;
    const fs::path file = dir.write("lock", "a = 1");
    testing::set_modification_times(file, testing::long_ago());
    LastParse<std::string> last;
    int reads = 0;
    const auto read = [&](const fs::path& path) {
        ++reads;
        return files::read_file(path);
    };
    const auto parse = [](std::string_view text) { return std::string(text); };
    const auto value_after = [&](int expected_reads) {
        const int before = reads;
        const std::string value = *last.share_file(file, read, parse);
        EXPECT_EQ(reads - before, expected_reads) << value;
        return value;
    };
    {
        // Settled: the file was written long before any signature of it is taken.
        const files::SignatureClockAhead settled(10'000'000'000);
        EXPECT_EQ(value_after(1), "a = 1");
        EXPECT_EQ(value_after(0), "a = 1");
        // Replaced by a rename with the same size and modification time: another inode.
        const fs::path replacement = dir.write("replacement", "a = 2");
        testing::set_modification_times(replacement, testing::long_ago());
        fs::rename(replacement, file);
        EXPECT_EQ(value_after(1), "a = 2");
        EXPECT_EQ(value_after(0), "a = 2");
        EXPECT_EQ(*last.share("b = 3", parse), "b = 3");
        EXPECT_EQ(value_after(1), "a = 2");
    }
    {
        // Written within the clock's tick of the moment it is looked at (the clock held back so
        // that the write stays that recent): never trusted.
        const files::SignatureClockAhead just_written(-10'000'000'000);
        dir.write("lock", "a = 4");
        EXPECT_EQ(value_after(1), "a = 4");
        EXPECT_EQ(value_after(1), "a = 4");
    }
    const fs::path link = dir.path() / "link";
    fs::create_symlink(file, link);
    const files::SignatureClockAhead settled(10'000'000'000);
    for (int round = 0; round < 2; ++round) {
        const int before = reads;
        EXPECT_EQ(*last.share_file(link, read, parse), "a = 4");
        EXPECT_EQ(reads - before, 1);
    }
}

}  // namespace
// Two steps of one command that load the same file side by side share one parse: the later one
// waits for the reading under way instead of parsing beside it and keeping a second result.
TEST(LastParse, AFileReadBesideAnotherReadingOfItIsParsedOnce) {
    namespace fs = std::filesystem;
    const testing::ScratchDir dir;
    const fs::path file = dir.write("manifest", "a = 1");
    testing::set_modification_times(file, testing::long_ago());
    const files::SignatureClockAhead settled(10'000'000'000);
    LastParse<std::string> last;
    std::atomic<int> parses = 0;
    std::latch parsing(1);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    const auto parse = [&](std::string_view text) {
        if (++parses == 1) {
            parsing.count_down();
            released.wait();
        }
        return std::string(text);
    };
    std::shared_ptr<const std::string> first;
    std::shared_ptr<const std::string> second;
    std::thread reader([&] { first = last.share_file(file, files::read_file, parse); });
    parsing.wait();
    std::thread later([&] { second = last.share_file(file, files::read_file, parse); });
    release.set_value();
    reader.join();
    later.join();
    EXPECT_EQ(parses, 1);
    EXPECT_EQ(first, second);
}

}  // namespace plumewise::foundation::containers
