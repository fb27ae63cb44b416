/*
 * Builds archives in memory with DeterministicZipWriter and checks them in three ways: field by
 * field against the ZIP layout, by extracting them and comparing the folder tree, and by the calls
 * the writer must refuse. zip_of collects the writer's output in a string, and le reads header
 * fields from it by offset. The entries come first and finish() closes the archive, after which
 * the writer takes no more calls.
 */
#include "plumewise/core/cache/zip_writer.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/cache/zip_extract.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::cache {
namespace {

namespace fs = std::filesystem;

// finish() has to run before `out` is returned, because the tests look for the end record in the
// last bytes.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    DeterministicZipWriter writer([&](std::string_view bytes) { out.append(bytes); });
    for (const auto& [name, data] : entries) writer.add_entry(name, data);
    writer.finish();
    return out;
}

std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    // Goes from the highest byte down, so the bytes 14 00 give 0x0014 = 20. Without the cast to
    // unsigned char, a byte from 0x80 up could be sign-extended and spoil the bits above it.
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST(DeterministicZipWriter, WritesTheFixedFieldsOfEveryEntry) {
    const std::string zip = zip_of({{"a.txt", "hello hello hello"}, {"skills/é.md", ""}});

    // First local header: signature, version 2.0, flags, deflate, DOS time 0, date 0x0021, no extra.
    EXPECT_EQ(le(zip, 0, 4), 0x04034b50u);
    EXPECT_EQ(le(zip, 4, 2), 20u);
    EXPECT_EQ(le(zip, 6, 2), 0u);
    EXPECT_EQ(le(zip, 8, 2), 8u);
    EXPECT_EQ(le(zip, 10, 2), 0u);
    EXPECT_EQ(le(zip, 12, 2), 0x0021u);
    EXPECT_EQ(le(zip, 14, 4), static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("hello hello hello"), 17)));
    EXPECT_EQ(le(zip, 22, 4), 17u);
    EXPECT_EQ(le(zip, 28, 2), 0u);

    // End record: two entries, no comment; central records: Unix 0644, UTF-8 flag on the second.
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(le(zip, end, 4), 0x06054b50u);
    EXPECT_EQ(le(zip, end + 10, 2), 2u);
    EXPECT_EQ(le(zip, end + 20, 2), 0u);
    std::size_t central = le(zip, end + 16, 4);
    for (const std::uint32_t flags : {0u, 0x0800u}) {
        EXPECT_EQ(le(zip, central, 4), 0x02014b50u);
        EXPECT_EQ(le(zip, central + 4, 2), (3u << 8) | 20u);
        EXPECT_EQ(le(zip, central + 8, 2), flags);
        EXPECT_EQ(le(zip, central + 30, 2), 0u) << "no extra field";
        EXPECT_EQ(le(zip, central + 38, 4), 0100644u << 16);
        // A central record is 46 fixed bytes plus the name: 51 for "a.txt", and 58 for
        // "skills/é.md", whose é takes two bytes.
        central += 46 + le(zip, central + 28, 2);
    }
    // The walk must land exactly on the end record, which also shows that nothing follows the
    // names.
    EXPECT_EQ(central, end);
}

TEST(DeterministicZipWriter, TheSameEntriesGiveTheSameBytesAndReadBack) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += std::to_string(i * 7919 % 10007) + " ";
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"skill-project.toml", "[bundle]\n"}, {"skills/x/SKILL.md", text}, {"skills/x/empty", ""}};
    const std::string zip = zip_of(entries);
    EXPECT_EQ(zip, zip_of(entries));

    const testing::ScratchDir dir;
    const fs::path archive = dir.write("a.zip", zip);
    fs::create_directory(dir.path() / "out");
    extract_zip_safely(archive, dir.path() / "out");
    // The snapshot covers only "out", so a.zip beside it does not show. The two folders are listed
    // although no entry names them.
    EXPECT_EQ(testing::tree_snapshot(dir.path() / "out"),
              (std::map<std::string, std::string>{{"skill-project.toml", "[bundle]\n"}, {"skills", "<dir>"}, {"skills/x", "<dir>"},
                                                  {"skills/x/SKILL.md", text}, {"skills/x/empty", ""}}));
}

TEST(DeterministicZipWriter, RefusesWhatAZipWithoutZip64CannotHold) {
    using core::test::service_error_text;
    std::string out;
    DeterministicZipWriter writer([&](std::string_view bytes) { out.append(bytes); });
    // 70000 bytes do not fit the 16-bit name length, which ends at 65535. Neither refusal may
    // spoil the writer, as finish() must still succeed below.
    for (const std::string& name : {std::string(70000, 'n'), std::string()}) {
        EXPECT_EQ(service_error_text([&] { writer.add_entry(name, "x"); }),
                  "Validation error: the entry name is empty or too long");
    }
    writer.finish();
    EXPECT_EQ(service_error_text([&] { writer.add_entry("late", "x"); }),
              "Validation error: the archive is already finished");
    EXPECT_EQ(service_error_text([&] { writer.finish(); }), "Validation error: the archive is already finished");
}

}  // namespace
}  // namespace plumewise::core::cache
