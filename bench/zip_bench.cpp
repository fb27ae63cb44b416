// Safe ZIP extraction of 2,000 files (48 MB) against its floor: inflating the same entries
// and writing them to the same folders with nothing checked.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "bench_fixtures.hpp"
#include "plumewise/core/cache/zip_extract.hpp"
#include "plumewise/core/cache/zip_writer.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "ratio_table.hpp"

namespace plumewise::bench {
namespace {

namespace fs = std::filesystem;

// Raw DEFLATE at the writer's level, so the floor inflates what the archive holds.
std::string deflate_raw(const std::string& bytes) {
    // Zeroed so that zlib finds null allocator fields and uses its own allocation functions.
    z_stream stream{};
    // Negative window bits leave out the zlib header and checksum, as ZIP entries do; inflate_to
    // has to pass the same negative value to read the result.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    // deflateBound gives the worst-case size, which lets the single Z_FINISH call below end the
    // stream without a loop for more output.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The folder is kept apart from the name so that the floor can tell when a folder is new without
// splitting paths.
struct Entry {
    std::string folder;
    std::string name;
    std::string deflated;
};

struct ZipFixture {
    ZipFixture() {
        Generator generator(kSeed);
        std::ofstream out(archive, std::ios::binary);
        // The writer's sink holds a reference to out, so out has to be declared first and outlive
        // the writer.
        core::cache::DeterministicZipWriter writer(
            [&out](std::string_view bytes) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); });
        const std::size_t count = sized(2000, 40);
        for (std::size_t i = 0; i < count; ++i) {
            // Ten files share a folder and ten folders share a part: file 1234 goes to
            // skills/part-12/skill-123/file-1234.md.
            const std::string folder = "skills/part-" + std::to_string(i / 100) + "/skill-" + std::to_string(i / 10);
            const std::string name = "file-" + std::to_string(i) + ".md";
            const std::string bytes = words(generator, 24'000);
            writer.add_entry(folder + "/" + name, bytes);
            entries.push_back({folder, name, deflate_raw(bytes)});
        }
        writer.finish();
        // Stream errors are sticky, so this one check after finish() also catches a failed write
        // of any earlier entry.
        if (!out.flush()) throw std::runtime_error("cannot write the archive");
    }
    TempFolder folder;
    fs::path archive = folder.path() / "skills.zip";
    std::vector<Entry> entries;
};

// One fixture serves both measures, so they work from the same generated bytes.
const ZipFixture& zip_fixture() {
    static const ZipFixture fixture;
    return fixture;
}

// A destination made and removed outside the timed part.
template <typename Body>
void into_fresh_folder(benchmark::State& state, const Body& body) {
    // This call comes before the loop, so building the fixture on first use is not timed; later
    // calls inside the bodies only return it.
    const fs::path destination = zip_fixture().folder.path() / "out";
    for (auto _ : state) {
        state.PauseTiming();
        // The floor creates its files with O_EXCL, which fails on names left from an earlier
        // iteration, so the folder must be emptied each time.
        fs::remove_all(destination);
        fs::create_directory(destination);
        state.ResumeTiming();
        body(destination);
    }
    fs::remove_all(destination);
}

void BM_ZipExtract(benchmark::State& state) {
    into_fresh_folder(state, [](const fs::path& destination) {
        core::cache::extract_zip_safely(zip_fixture().archive, destination);
    });
}

// Streams one entry through the caller's buffer, which is reused to avoid an allocation per file.
// The fixture's entries are asked for at 24,000 bytes, under the buffer's 65,536, so one pass of
// the loop normally does; larger ones take several.
void inflate_to(const std::string& deflated, int fd, std::array<char, 65536>& buffer) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflate");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = static_cast<uInt>(deflated.size());
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        // Input that stops short does not loop forever: once inflate can make no progress it
        // returns Z_BUF_ERROR, which throws here.
        if (status != Z_OK && status != Z_STREAM_END) throw std::runtime_error("inflate");
        const std::size_t got = buffer.size() - stream.avail_out;
        // A short write counts as a failure and is not resumed.
        if (::write(fd, buffer.data(), got) != static_cast<ssize_t>(got)) throw std::runtime_error("write");
    }
    inflateEnd(&stream);
}

void BM_InflateWriteFloor(benchmark::State& state) {
    std::array<char, 65536> buffer;
    into_fresh_folder(state, [&buffer](const fs::path& destination) {
        // Reading the archive is charged to the floor although its result is unused, since the
        // deflated entries come from memory.
        benchmark::DoNotOptimize(foundation::files::read_file(zip_fixture().archive));
        // Lives for one iteration only, because the destination starts empty each time; a
        // longer-lived set would skip folders that no longer exist. insert().second is true just
        // for the first file of a folder, so the ten files in it cost one create_directories call.
        std::set<std::string> made;
        for (const Entry& entry : zip_fixture().entries) {
            if (made.insert(entry.folder).second) fs::create_directories(destination / entry.folder);
            const fs::path target = destination / entry.folder / entry.name;
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            inflate_to(entry.deflated, fd, buffer);
            ::close(fd);
        }
    });
}

BENCHMARK(BM_ZipExtract)->Apply(measure_settings);
BENCHMARK(BM_InflateWriteFloor)->Apply(measure_settings);

// Rows are matched by the BM_ strings, so renaming a benchmark function means changing its string
// here too.
const DeclarePair kZipExtract({"extract_zip_safely, 2,000 files (48 MB)", "BM_ZipExtract",
                               "inflate and write, unchecked", "BM_InflateWriteFloor", 1.3});

}  // namespace
}  // namespace plumewise::bench
