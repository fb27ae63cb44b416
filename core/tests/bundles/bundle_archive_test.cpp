#include "plumewise/core/bundles/bundle_archive.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "../cache/zip_test_writer.hpp"
#include "../model/service_error_text.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using cache::test::build_zip;
using cache::test::ZipTestEntry;
using core::test::service_error_text;

// Archives are read with TMPDIR pointing at a private folder, so a test sees every extraction
// folder that is made and whether it is gone again.
class BundleArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(temp_dir_);
        if (const char* previous = std::getenv("TMPDIR")) previous_tmpdir_ = previous;
        ::setenv("TMPDIR", temp_dir_.c_str(), 1);
    }
    void TearDown() override {
        if (previous_tmpdir_.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", previous_tmpdir_.c_str(), 1);
        }
    }

    fs::path archive(const std::vector<ZipTestEntry>& entries) const {
        return scratch_.write("bundle.zip", build_zip(entries));
    }
    /// The digests of a folder holding exactly `files`.
    DigestPair digests_of(const std::map<std::string, std::string>& files) const {
        const testing::ScratchDir folder;
        for (const auto& file : files) folder.write(file.first, file.second);
        return {content_digest_v2(folder.path()), legacy_content_digest(folder.path())};
    }
    std::vector<fs::path> temp_folders() const {
        std::vector<fs::path> folders;
        for (const fs::directory_entry& entry : fs::directory_iterator(temp_dir_)) folders.push_back(entry.path());
        return folders;
    }

    testing::ScratchDir scratch_;
    const fs::path temp_dir_ = scratch_.path() / "tmp";

private:
    std::string previous_tmpdir_;
};

TEST_F(BundleArchiveTest, MembersAreTheSkillFoldersBelowSkillsWithTheirDigests) {
    const fs::path path = archive({
        {.name = "skill-project.toml", .data = "[bundle]\n"},
        {.name = "skills.lock", .data = ""},
        {.name = "skills/pdf/SKILL.md", .data = "# pdf\n", .deflate = true},
        {.name = "skills/pdf/scripts/run.sh", .data = "echo\n"},
        {.name = "skills/team/review/SKILL.md", .data = "# review\n"},
        {.name = "skills/team/notes.txt", .data = "not a skill of its own\n"},
        {.name = "skills/drafts/idea.md", .data = "no SKILL.md here\n"},
        {.name = "skills/not valid/SKILL.md", .data = "not a skill id\n"},
        {.name = "extras/other/SKILL.md", .data = "outside skills/\n"},
    });
    fs::path extraction_dir;
    {
        const BundleArchive opened = read_bundle_archive(path);
        extraction_dir = opened.extraction_dir.path();
        EXPECT_EQ(extraction_dir.parent_path(), temp_dir_);
        EXPECT_TRUE(extraction_dir.filename().string().starts_with(".tmp")) << extraction_dir;
        EXPECT_EQ(extraction_dir.filename().string().size(), 10u);

        std::vector<std::string> ids;
        for (const auto& member : opened.members) ids.push_back(member.first);
        EXPECT_EQ(ids, (std::vector<std::string>{"pdf", "team/review"}));

        const BundleMemberSource& pdf = opened.members.at("pdf");
        EXPECT_EQ(pdf.id, "pdf");
        EXPECT_EQ(pdf.path, extraction_dir / "skills" / "pdf");
        EXPECT_EQ(pdf.digests, digests_of({{"SKILL.md", "# pdf\n"}, {"scripts/run.sh", "echo\n"}}));
        const BundleMemberSource& review = opened.members.at("team/review");
        EXPECT_EQ(review.path, extraction_dir / "skills" / "team" / "review");
        EXPECT_EQ(review.digests, digests_of({{"SKILL.md", "# review\n"}}));
        EXPECT_TRUE(fs::exists(review.path / "SKILL.md"));
    }
    EXPECT_FALSE(fs::exists(extraction_dir));
    EXPECT_TRUE(temp_folders().empty());
}

TEST_F(BundleArchiveTest, AnArchiveWithoutSkillsHasNoMembers) {
    const BundleArchive opened = read_bundle_archive(archive({{.name = "skill-project.toml", .data = ""}}));
    EXPECT_TRUE(opened.members.empty());
}

TEST_F(BundleArchiveTest, FailuresLeaveNoExtractionFolderBehind) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"not a zip", "Validation error: Invalid ZIP file: "},
        {build_zip({{.name = "skills/pdf/SKILL.md", .data = "x"}, {.name = "../escape.txt", .data = "x"}}),
         "Validation error: Path traversal attempt detected in ZIP entry: '../escape.txt'"},
    };
    for (const Case& c : cases) {
        const fs::path path = scratch_.write("bundle.zip", c.bytes);
        const std::string text = service_error_text([&] { read_bundle_archive(path); });
        EXPECT_TRUE(text.starts_with(c.text)) << text;
        EXPECT_TRUE(temp_folders().empty()) << c.text;
    }
    EXPECT_TRUE(service_error_text([&] { read_bundle_archive(scratch_.path() / "missing.zip"); })
                    .starts_with("IO error: "));
    EXPECT_FALSE(fs::exists(scratch_.path() / "escape.txt"));
    EXPECT_TRUE(temp_folders().empty());
}

TEST(DigestMatchesWithLegacy, ExactTextOfEitherFormAndTheLegacyWarningOnce) {
    ::setenv("NO_COLOR", "1", 1);
    ::unsetenv(std::string(logging::kLogFilterEnvVar).c_str());
    logging::init_logging(false);
    const DigestPair pair{"sha256-tree-v2:" + std::string(64, 'a'), std::string(64, 'b')};
    const std::string notice = "accepted a legacy content digest";

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(digest_matches_with_legacy(pair, pair.current));
    for (const std::string& never : {"SHA256-TREE-V2:" + std::string(64, 'A'), std::string(64, 'a'),
                                     std::string(64, 'B'), pair.current + " ", std::string()}) {
        EXPECT_FALSE(digest_matches_with_legacy(pair, never)) << never;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(digest_matches_with_legacy(pair, pair.legacy));
    EXPECT_TRUE(digest_matches_with_legacy(pair, pair.legacy));
    const std::string warned = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(warned.find(notice), std::string::npos) << warned;
    EXPECT_EQ(warned.find(notice), warned.rfind(notice));
}

}  // namespace
}  // namespace plumewise::core::bundles
