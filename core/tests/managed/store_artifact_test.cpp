/*
 * Checks how a skill's zip archive becomes a folder in the managed store, named by the digest of
 * its content. Each test builds small archives from a map of names to contents, and computes the
 * expected digest from the same map laid out as a plain folder. The store and staging folders are
 * then inspected, since a refused archive must leave neither an entry nor leftovers. Download
 * names are tested on their own.
 */
#include "plumewise/core/managed/store_artifact.hpp"

#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "plumewise/core/managed/deployment_paths.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/python_zip.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

std::string skill_md(const std::string& name) { return "---\nname: " + name + "\ndescription: A skill.\n---\n# " + name + "\n"; }

class StoreArtifactTest : public ::testing::Test {
protected:
    fs::path data() const { return scratch_.path() / "data"; }

    fs::path archive(const std::string& name, const Files& files) const {
        const fs::path path = scratch_.path() / (name + ".zip");
        testing::write_zip_of_files(path, files);
        return path;
    }
    // The digest of `files` laid out as a folder.
    std::string digest_of(const Files& files) const {
        const fs::path folder = scratch_.path() / ("tree-" + std::to_string(trees_++));
        for (const auto& [name, content] : files) scratch_.write(folder.filename() / name, content);
        return model::content_digest_v2(folder);
    }
    // Returns "(stored)" on success, which contains none of the expected messages, so an archive
    // wrongly accepted fails the comparison.
    std::string failure(const StateSkill& skill, const fs::path& zip) const {
        try {
            store_artifact(data(), skill, zip);
        } catch (const ServiceError& error) {
            return error.what();
        }
        return "(stored)";
    }
    // A folder that was never created counts as empty, so a check may refuse the archive before or
    // after making it.
    bool empty(const fs::path& folder) const { return !fs::exists(folder) || fs::is_empty(folder); }

    testing::ScratchDir scratch_;
    // Gives each digest_of call its own folder, so files of one tree can't leak into the digest of
    // the next. It is mutable because digest_of is const.
    mutable int trees_ = 0;
};

TEST_F(StoreArtifactTest, ACheckedArchiveBecomesItsStoreEntryOnce) {
    const Files files{{"SKILL.md", skill_md("skill-a")}, {"notes/a.txt", "notes\n"}};
    const std::string digest = digest_of(files);
    // The archive nests the files under skill-a/, while the digest was taken without that folder.
    // The two match only if the wrapping folder is dropped on the way into the store.
    Files wrapped;
    for (const auto& [name, content] : files) wrapped["skill-a/" + name] = content;
    const fs::path zip = archive("a", wrapped);

    const fs::path entry = store_artifact(data(), {.id = "skill-a", .digest = digest}, zip);
    EXPECT_EQ(entry, store_entry_path(data(), digest));
    EXPECT_EQ(model::content_digest_v2(entry), digest);
    EXPECT_TRUE(empty(staging_folder_path(data())));

    // The extra file changes the entry's content, so it would vanish if the second call unpacked
    // the archive again over a fresh folder.
    std::ofstream(entry / "marker") << "kept";
    EXPECT_EQ(store_artifact(data(), {.id = "skill-a", .digest = digest}, zip), entry);
    EXPECT_TRUE(fs::exists(entry / "marker")) << "an existing entry is reused untouched";
    EXPECT_TRUE(empty(staging_folder_path(data())));
}

TEST_F(StoreArtifactTest, ArchivesThatFailACheckLeaveNothingBehind) {
    const Files right{{"SKILL.md", skill_md("skill-a")}};
    const Files other{{"SKILL.md", skill_md("other")}};
    const std::string zeros = "sha256-tree-v2:" + std::string(64, '0');
    const std::string right_digest = digest_of(right);
    const std::string other_digest = digest_of(other);
    struct Case {
        std::string name;
        Files files;
        std::string digest;
        std::string message;
    };
    // The "both wrong" row fixes the order of checks: with digest and id both off, the digest is
    // reported. Each row lists the start or the whole of its message, which is why the loop
    // searches for it instead of comparing.
    const Case cases[] = {
        {"wrong digest", right, zeros,
         "Validation error: the artifact of skill-a has digest " + right_digest + ", but the managed state lists " + zeros},
        {"wrong id", other, other_digest, "Validation error: the artifact listed as skill-a is the skill other"},
        {"both wrong", other, zeros,
         "Validation error: the artifact of skill-a has digest " + other_digest + ", but the managed state lists " + zeros},
        {"traversal", {{"../x", "x"}, {"SKILL.md", skill_md("skill-a")}}, right_digest,
         "Path traversal attempt detected in ZIP entry: '../x'"},
        {"two skills", {{"a/SKILL.md", skill_md("a")}, {"b/SKILL.md", skill_md("b")}}, right_digest,
         "Cloned repository contains multiple skills ("},
    };
    for (const Case& c : cases) {
        const std::string text = failure({.id = "skill-a", .digest = c.digest}, archive(c.name, c.files));
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
        EXPECT_TRUE(empty(managed_store_path(data()))) << c.name;
        EXPECT_TRUE(empty(staging_folder_path(data()))) << c.name;
    }
}

TEST_F(StoreArtifactTest, DownloadsGetFreshNamesInTheStagingFolder) {
    const fs::path first = new_staging_download(data());
    const fs::path second = new_staging_download(data());
    EXPECT_NE(first, second);
    for (const fs::path& path : {first, second}) {
        EXPECT_EQ(path.parent_path(), staging_folder_path(data()));
        EXPECT_TRUE(path.filename().string().starts_with("download-")) << path;
        // The unique part has a fixed length of six: 9 characters of "download-", 6 more and 4 of
        // ".zip" make 19.
        EXPECT_EQ(path.filename().string().size(), std::string("download-XXXXXX.zip").size()) << path;
        EXPECT_EQ(path.extension(), ".zip");
        // The file already exists when the name is returned, which keeps the next call from
        // picking the same one.
        EXPECT_TRUE(fs::is_regular_file(path));
    }
}

}  // namespace
}  // namespace plumewise::core::managed
