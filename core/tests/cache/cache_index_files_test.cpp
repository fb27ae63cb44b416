/*
 * Tests the two JSON index files kept in the `index` folder of a cache root: one maps a git URL
 * and ref key to a commit, the other maps a zip URL to a content hash and the HTTP validators sent
 * with it. The tests write through record or save, or plant raw text in the scratch folder, and
 * then load again, so the file on disk is what carries state from one step to the next. Text that
 * cannot be parsed or serialized has to surface as a service error, whose message is compared, and
 * a damaged file must keep its bytes.
 */
#include "plumewise/core/cache/cache_index_files.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::cache {
namespace {

namespace fs = std::filesystem;
using test::service_error_text;

// GoogleTest builds a new fixture for each test, so a test starts without index files and sees
// only what it wrote itself.
class CacheIndexFilesTest : public ::testing::Test {
protected:
    fs::path root() const { return scratch_.path(); }
    // The folder name is spelled out here, so moving the index files elsewhere under the root
    // makes these tests fail.
    fs::path file(std::string_view name) const { return root() / "index" / std::string(name); }
    // Reads the raw bytes and bypasses the loader, which lets tests check formatting and find text
    // that must not be on disk.
    std::string text_of(std::string_view name) const { return testing::read_file(file(name)); }

    testing::ScratchDir scratch_;
};

// The kind prefix keeps a branch and a tag of the same name apart: `main` as a branch ends in
// `#branch:main`, as a tag it would end in `#tag:main`. The default branch has no name to add, so
// its key is just `HEAD`.
TEST(GitResolutionKey, JoinsTheUrlAsWrittenWithTheRefKey) {
    const std::pair<model::GitRef, std::string> cases[] = {
        {model::GitRef::default_branch(), "https://h/r.git#HEAD"},
        {model::GitRef::branch("main"), "https://h/r.git#branch:main"},
        {model::GitRef::tag("v1.0"), "https://h/r.git#tag:v1.0"},
        {model::GitRef::commit("0123abc"), "https://h/r.git#commit:0123abc"},
    };
    for (const auto& [ref, expected] : cases) {
        EXPECT_EQ(git_resolution_key("https://h/r.git", git_ref_cache_key(ref)), expected);
    }
}

TEST_F(CacheIndexFilesTest, RecordsGitResolutionsAndFindsThemByTheExactUrl) {
    EXPECT_TRUE(GitResolutions::load(root()).entries.empty());  // no file yet
    // Taken before the first write, it gives resolved_at a lower bound without a fake clock. The
    // later check allows equality because the clock may not have advanced between the two
    // readings.
    const time::UtcTime before = time::utc_now();
    GitResolutions::record(root(), "https://h/r.git", "branch:main", "aaa");
    GitResolutions::record(root(), "https://h/r.git", "HEAD", "bbb");
    // Same URL and ref as the first record, so it replaces `aaa`: three calls leave two entries.
    GitResolutions::record(root(), "https://h/r.git", "branch:main", "ccc");

    const GitResolutions loaded = GitResolutions::load(root());
    EXPECT_EQ(loaded.entries.size(), 2u);
    const std::optional<GitResolution> main = loaded.lookup("https://h/r.git", "branch:main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->sha, "ccc");
    EXPECT_GE(main->resolved_at, before);
    EXPECT_EQ(loaded.lookup("https://h/r.git", "HEAD")->sha, "bbb");
    // The URL is matched as written. Dropping `.git` or adding a slash gives another key, even if
    // a server would treat them alike, and a tag does not match a branch of the same name.
    EXPECT_FALSE(loaded.lookup("https://h/r", "branch:main"));
    EXPECT_FALSE(loaded.lookup("https://h/r.git/", "branch:main"));
    EXPECT_FALSE(loaded.lookup("https://h/r.git", "tag:main"));
}

TEST_F(CacheIndexFilesTest, WritesTwoSpaceJsonWithoutAFinalLineFeed) {
    GitResolutions resolutions;
    resolutions.entries["u#HEAD"] = {.sha = "abc", .resolved_at = time::parse_rfc3339("2025-01-02T03:04:05.250Z")};
    resolutions.save(root());
    // Compares the whole file, which fixes the two-space indent, `sha` ahead of `resolved_at`, and
    // the milliseconds kept from the parsed time.
    EXPECT_EQ(text_of("git-resolutions.json"),
              "{\n  \"u#HEAD\": {\n    \"sha\": \"abc\",\n    \"resolved_at\": \"2025-01-02T03:04:05.250Z\"\n  }\n}");
    EXPECT_EQ(GitResolutions::load(root()).entries, resolutions.entries);
}

TEST_F(CacheIndexFilesTest, WritesZipValidatorsWithTheHeadersTheServerSent) {
    // With no validators from the server, the entry still has to be stored for its content hash.
    ZipValidators::save(root(), "https://h/a.zip", "hash-a", std::nullopt, std::nullopt);
    ZipValidators::save(root(), "https://h/b.zip", "hash-b", "\"v1\"", "Wed, 21 Oct 2015 07:28:00 GMT");

    const ZipValidators loaded = ZipValidators::load(root());
    const std::optional<ZipValidator> plain = loaded.lookup("https://h/a.zip");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->content_hash, "hash-a");
    EXPECT_FALSE(plain->etag);
    EXPECT_FALSE(plain->last_modified);
    // The double quotes belong to the ETag value itself and must survive the round trip through
    // JSON escaping.
    EXPECT_EQ(loaded.lookup("https://h/b.zip")->etag, "\"v1\"");
    EXPECT_EQ(loaded.lookup("https://h/b.zip")->last_modified, "Wed, 21 Oct 2015 07:28:00 GMT");

    const std::string text = text_of("zip-validators.json");
    // Cuts out the record of a.zip, from its key up to the key of b.zip, because the validators of
    // b.zip would otherwise be found by the searches below. This relies on a.zip being written
    // before b.zip.
    const std::string a_record = text.substr(text.find("\"https://h/a.zip\""), text.find("\"https://h/b.zip\"") -
                                                                                     text.find("\"https://h/a.zip\""));
    // An absent validator is left out altogether; a `null` would still put its name in the text.
    EXPECT_EQ(a_record.find("etag"), std::string::npos);
    EXPECT_EQ(a_record.find("last_modified"), std::string::npos);
    EXPECT_LT(text.find("\"etag\""), text.find("\"last_modified\""));
    EXPECT_LT(text.find("\"last_modified\""), text.find("\"content_hash\": \"hash-b\""));
    EXPECT_NE(text.back(), '\n');
}

// Covers a reader's tolerance: a null `etag` and a missing `last_modified` both count as absent,
// and the unknown field `future` does not make the load fail.
TEST_F(CacheIndexFilesTest, ReadsWhatOtherWritersMayAddOrLeaveOut) {
    scratch_.write("index/zip-validators.json",
                   R"({"u": {"etag": null, "content_hash": "h", "fetched_at": "2025-01-01T12:00:00+02:00",
                             "future": [1, 2]}})");
    const ZipValidator validator = *ZipValidators::load(root()).lookup("u");
    EXPECT_FALSE(validator.etag);
    // The offset is converted to UTC, so 12:00 at +02:00 becomes 10:00Z. A whole second is printed
    // without a fraction.
    EXPECT_EQ(time::format_rfc3339(validator.fetched_at), "2025-01-01T10:00:00Z");
}

TEST_F(CacheIndexFilesTest, DamagedFilesAreUnreadableAndStayAsTheyAre) {
    const std::string path = file("git-resolutions.json").string();
    // The cases run from broken syntax over a wrong outer type to single records with a missing
    // field, a wrong type, a bad value or no object at all. Record errors name the key, so that
    // the entry can be found in the file.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"u#HEAD\": ", "failed to parse " + path + ": [json.exception.parse_error.101]"},
        {"[]", "failed to parse " + path + ": expected a JSON object of records"},
        {R"({"u#HEAD": {"resolved_at": "2025-01-01T00:00:00Z"}})",
         "failed to parse " + path + ": record 'u#HEAD': missing field `sha`"},
        {R"({"u#HEAD": {"sha": 7, "resolved_at": "2025-01-01T00:00:00Z"}})",
         "failed to parse " + path + ": record 'u#HEAD': invalid type: `sha` must be a string"},
        {R"({"u#HEAD": {"sha": "a", "resolved_at": "yesterday"}})",
         "failed to parse " + path + ": record 'u#HEAD': invalid value: `resolved_at` must be an RFC 3339"},
        {R"({"u#HEAD": "a"})", "failed to parse " + path + ": record 'u#HEAD' is not an object"},
    };
    for (const auto& [content, expected] : cases) {
        scratch_.write("index/git-resolutions.json", content);
        const std::string loaded = service_error_text([&] { GitResolutions::load(root()); });
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The parser may add its own details after the expected text.
        EXPECT_EQ(loaded.rfind("Validation error: " + expected, 0), 0u) << loaded;
        // Recording has to load the existing entries first, so it fails with the same error. If it
        // started from an empty index instead, it would overwrite the damaged file and lose its
        // other entries.
        EXPECT_EQ(service_error_text([&] { GitResolutions::record(root(), "u", "HEAD", "b"); }), loaded);
        EXPECT_EQ(text_of("git-resolutions.json"), content);
    }
    scratch_.write("index/zip-validators.json", R"({"u": {"content_hash": "h"}})");
    EXPECT_EQ(service_error_text([&] { ZipValidators::load(root()); }),
              "Validation error: failed to parse " + file("zip-validators.json").string() +
                  ": record 'u': missing field `fetched_at`");
}

TEST_F(CacheIndexFilesTest, KeysHoldNoUserInformationAndOnlyTheOwnerReadsTheFiles) {
    // The part before `@` is user information. It must be gone from the key before the entry is
    // written, and lookup must strip it in the same way to find the entry.
    const std::string with_secret = "https://robot:pw-secret@h/r.git";
    GitResolutions::record(root(), with_secret, "HEAD", "aaa");
    ZipValidators::save(root(), "https://token-secret@h/a.zip", "hash-a", std::nullopt, std::nullopt);

    // Found under the URL with, without or with other user information: it names the same place.
    EXPECT_EQ(GitResolutions::load(root()).lookup("https://h/r.git", "HEAD")->sha, "aaa");
    EXPECT_EQ(GitResolutions::load(root()).lookup("https://other@h/r.git", "HEAD")->sha, "aaa");
    EXPECT_EQ(ZipValidators::load(root()).lookup("https://h/a.zip")->content_hash, "hash-a");
    for (const std::string_view name : {kGitResolutionsFileName, kZipValidatorsFileName}) {
        // Both planted credentials contain `secret`, so one search word serves for both files.
        EXPECT_EQ(text_of(name).find("secret"), std::string::npos) << text_of(name);
        // The mask keeps just the permission bits, and the comparison is exact: read and write for
        // the owner, nothing for group or others.
        EXPECT_EQ(fs::status(file(name)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << name;
    }

    // A file left world-readable by an older version becomes the owner's on the next write.
    fs::permissions(file(kGitResolutionsFileName), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    GitResolutions::record(root(), "https://h/r.git", "HEAD", "bbb");
    EXPECT_EQ(fs::status(file(kGitResolutionsFileName)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CacheIndexFilesTest, AValidatorThatCannotBeAHeaderIsReadAsNone) {
    // In a raw string the backslashes reach the JSON parser, which turns `\r\n` into a real line
    // break. Sent as a request header, such a value would begin a second header line.
    scratch_.write("index/zip-validators.json",
                   R"({"bad": {"etag": "\"v1\"\r\nX-Injected: 1", "last_modified": "Wed, 21 Oct 2015 07:28:00 GMT",
                               "content_hash": "h1", "fetched_at": "2025-01-01T00:00:00Z"},
                       "also-bad": {"last_modified": "a\nb", "content_hash": "h2", "fetched_at": "2025-01-01T00:00:00Z"},
                       "good": {"etag": "\"v\tx\"", "content_hash": "h3", "fetched_at": "2025-01-01T00:00:00Z"}})");
    const ZipValidators loaded = ZipValidators::load(root());
    // `bad` has a well-formed `last_modified`, yet it is dropped too: one unusable validator
    // discards both. The entry itself stays, with its content hash.
    for (const std::string url : {"bad", "also-bad"}) {
        const std::optional<ZipValidator> validator = loaded.lookup(url);
        ASSERT_TRUE(validator) << url;
        EXPECT_FALSE(validator->etag) << url;
        EXPECT_FALSE(validator->last_modified) << url;
    }
    EXPECT_EQ(loaded.lookup("bad")->content_hash, "h1");
    EXPECT_EQ(loaded.lookup("good")->etag, "\"v\tx\"");  // a tab may stand in a header
}

TEST_F(CacheIndexFilesTest, ReportsTextThatCannotBeWritten) {
    GitResolutions resolutions;
    // The byte 0xff never occurs in UTF-8, so the JSON library refuses to serialize this key.
    resolutions.entries["u\xff#HEAD"] = {.sha = "abc", .resolved_at = time::utc_now()};
    const std::string error = service_error_text([&] { resolutions.save(root()); });
    EXPECT_EQ(error.rfind("Validation error: failed to serialize " + file("git-resolutions.json").string() + ": ", 0),
              0u)
        << error;
    // The text is serialized before the file is created, so a failure leaves no empty or partial
    // index behind.
    EXPECT_FALSE(fs::exists(file("git-resolutions.json")));

    // A non-empty folder in the file's place makes saving fail in the filesystem whatever the
    // user's rights are, and that failure is reported as an IO error, not as a validation error.
    fs::create_directories(file("zip-validators.json") / "occupied");
    EXPECT_EQ(service_error_text([&] { ZipValidators::save(root(), "u", "h", std::nullopt, std::nullopt); }).rfind(
                  "IO error: ", 0),
              0u);
}

}  // namespace
}  // namespace plumewise::core::cache
