#include "plumewise/core/sources/source_index.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::sources {
namespace {

namespace fs = std::filesystem;
using test::service_error_text;

class SourceIndexFile : public ::testing::Test {
protected:
    std::optional<SourceIndex> read(const std::string& text) {
        scratch_.write("index/repo.json", text);
        return SourceIndex::deserialize(scratch_.path(), "repo");
    }
    std::string read_error(const std::string& text) {
        return service_error_text([&] { read(text); });
    }
    fs::path file() const { return scratch_.path() / "index" / "repo.json"; }

    testing::ScratchDir scratch_;
};

TEST_F(SourceIndexFile, SavesWithTwoSpaceIndentationAndReadsBackEqual) {
    const SourceIndex index{.fetched_at = time::parse_rfc3339("2025-03-04T05:06:07.250Z"),
                            .entries = {{.skill = "acme/tool", .versions = {"1.0.0", "1.1.0"}, .name = "Tool",
                                         .description = "Does things"},
                                        {.skill = "bare"}}};
    SourceIndex::save(scratch_.path(), "repo", index);
    EXPECT_EQ(testing::read_file(file()),
              R"({
  "fetched_at": "2025-03-04T05:06:07.250Z",
  "entries": [
    {
      "skill": "acme/tool",
      "versions": [
        "1.0.0",
        "1.1.0"
      ],
      "name": "Tool",
      "description": "Does things"
    },
    {
      "skill": "bare",
      "versions": [],
      "name": "",
      "description": ""
    }
  ]
})");
    EXPECT_EQ(SourceIndex::deserialize(scratch_.path(), "repo"), index);
}

TEST_F(SourceIndexFile, ReadsSparseRecordsArraysAndOtherOffsets) {
    EXPECT_EQ(read(R"({"fetched_at": "2025-01-01T00:00:00Z", "extra": 1})"),
              (SourceIndex{.fetched_at = time::parse_rfc3339("2025-01-01T00:00:00Z")}));
    EXPECT_EQ(read(R"({"fetched_at": "2025-01-01T00:00:00Z", "entries": [{"skill": "s"}]})")->entries,
              std::vector<SourceIndexEntry>{{.skill = "s"}});
    EXPECT_EQ(read(R"(["2025-01-01T00:00:00Z", [["s", ["1.0.0"], "n", "d"]]])")->entries,
              (std::vector<SourceIndexEntry>{{.skill = "s", .versions = {"1.0.0"}, .name = "n", .description = "d"}}));

    const std::optional<SourceIndex> offset = read(R"({"fetched_at": "2025-01-01T02:30:00+02:00"})");
    EXPECT_EQ(offset->fetched_at, time::parse_rfc3339("2025-01-01T00:30:00Z"));
    SourceIndex::save(scratch_.path(), "repo", *offset);
    EXPECT_NE(testing::read_file(file()).find(R"("fetched_at": "2025-01-01T00:30:00Z")"), std::string::npos);
}

TEST_F(SourceIndexFile, AMalformedFileIsAValidationErrorNamingThePath) {
    const std::string prefix = "Validation error: failed to parse " + file().string() + ": ";
    const struct {
        std::string text;
        std::string problem;
    } cases[] = {
        {R"({"entries": []})", "missing field `fetched_at`"},
        {R"({"fetched_at": 5})", "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
        {R"({"fetched_at": "2025-01-01T00:00:00Z", "fetched_at": "2025-01-02T00:00:00Z"})",
         "duplicate field `fetched_at`"},
        {R"({"fetched_at": "2025-01-01T00:00:00Z", "entries": [{"versions": []}]})", "missing field `skill`"},
    };
    for (const auto& [text, problem] : cases) EXPECT_EQ(read_error(text), prefix + problem) << text;
    EXPECT_TRUE(read_error("{").starts_with(prefix));
    EXPECT_TRUE(read_error(R"({"fetched_at": "yesterday"})").starts_with(prefix + "invalid value: string "));
}

TEST_F(SourceIndexFile, AMissingFileIsNoIndex) {
    EXPECT_EQ(SourceIndex::deserialize(scratch_.path(), "absent"), std::nullopt);
    fs::create_directories(scratch_.path() / "index" / "folder.json");
    EXPECT_EQ(SourceIndex::deserialize(scratch_.path(), "folder"), std::nullopt);
}

TEST_F(SourceIndexFile, ANameThatIsNoSinglePathComponentTouchesNothing) {
    scratch_.write("secret.json", R"({"fetched_at": "2025-01-01T00:00:00Z"})");
    for (const std::string name : {"../secret", "a/b", "..", ""}) {
        const std::string read_failure = service_error_text([&] { SourceIndex::deserialize(scratch_.path(), name); });
        EXPECT_TRUE(read_failure.starts_with("Validation error: ")) << name << ": " << read_failure;
        const std::string save_failure =
            service_error_text([&] { SourceIndex::save(scratch_.path() / "root", name, SourceIndex{}); });
        EXPECT_EQ(save_failure, read_failure) << name;
    }
    EXPECT_FALSE(fs::exists(scratch_.path() / "root"));
}

}  // namespace
}  // namespace plumewise::core::sources
