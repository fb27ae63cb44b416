#include "plumewise/foundation/files/copy_file_contents.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::foundation::files {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) % 251);
    return bytes;
}

UniqueFd open_for_writing(const fs::path& path) { return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)); }

TEST(CopyFileContents, CopiesEveryByteWhateverTheSize) {
    ScratchDir dir;
    // Empty, one byte, just over the fallback's buffer, and a few megabytes.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{128 * 1024 + 7}, std::size_t{3 << 20}}) {
        const std::string name = std::to_string(size);
        const fs::path source = dir.write("from-" + name, patterned(size));
        const UniqueFd from(::open(source.c_str(), O_RDONLY));
        const UniqueFd to = open_for_writing(dir.path() / ("to-" + name));
        ASSERT_TRUE(from && to) << size;
        EXPECT_FALSE(copy_file_contents(from.get(), to.get())) << size;
        EXPECT_EQ(read_file(dir.path() / ("to-" + name)), patterned(size)) << size;
    }
}

// A caller that knows the size from its own stat copies that many bytes; a size of none (an empty
// file, or a file system that tells no size, as proc's files) reads to the end. The second round
// runs after any clone was declined for the pair of devices.
TEST(CopyFileContents, AKnownSizeIsCopiedAndNoMore) {
    ScratchDir dir;
    struct stat folder {};
    ASSERT_EQ(::stat(dir.path().c_str(), &folder), 0);
    const auto device = static_cast<std::uint64_t>(folder.st_dev);
    const struct {
        std::size_t written;
        std::uint64_t known;
        std::size_t copied;
    } cases[] = {{0, 0, 0}, {5000, 5000, 5000}, {3000, 0, 3000}, {(3 << 20) + 11, (3 << 20) + 11, (3 << 20) + 11}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            const std::string name = std::to_string(round) + "-" + std::to_string(c.written) + "-" + std::to_string(c.known);
            const fs::path source = dir.write("from-" + name, patterned(c.written));
            const UniqueFd from(::open(source.c_str(), O_RDONLY));
            const UniqueFd to = open_for_writing(dir.path() / ("to-" + name));
            ASSERT_TRUE(from && to) << name;
            EXPECT_FALSE(copy_file_contents(from.get(), to.get(), KnownCopy{device, device, c.known})) << name;
            EXPECT_EQ(read_file(dir.path() / ("to-" + name)), patterned(c.written).substr(0, c.copied)) << name;
        }
    }
}

TEST(CopyFileContents, ReadsWhatTheKernelWillNotCopyAndReportsWhatCannotBeWritten) {
    ScratchDir dir;
    // A pipe can be neither cloned nor copied in the kernel: its bytes are read and written.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    const std::string bytes = patterned(4000);
    ASSERT_EQ(::write(write_end.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    write_end.reset();
    const UniqueFd to = open_for_writing(dir.path() / "from-pipe");
    EXPECT_FALSE(copy_file_contents(read_end.get(), to.get()));
    EXPECT_EQ(read_file(dir.path() / "from-pipe"), bytes);

    const fs::path source = dir.write("source", "content");
    const UniqueFd from(::open(source.c_str(), O_RDONLY));
    const UniqueFd read_only(::open(dir.write("read-only", "").c_str(), O_RDONLY));
    EXPECT_EQ(copy_file_contents(from.get(), read_only.get()), std::errc::bad_file_descriptor);
}

}  // namespace
}  // namespace plumewise::foundation::files
