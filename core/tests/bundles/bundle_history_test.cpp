/*
 * Exercises a project's bundle release history end to end: loading it from its TOML file, checking
 * an archive against it, and committing a release along with a copy of its archive. The tests
 * build real archives, read them back and take the digests from the result, so a record can be
 * made to match or differ by changing one member's text. A commit has two steps: record_release
 * computes an update from a history, a release and a source path, and write_bundle_history_update
 * then puts the history and the archive under the project root.
 */
#include "plumewise/core/bundles/bundle_history.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "../model/service_error_text.hpp"
#include "bundle_archive_fixture.hpp"
#include "plumewise/core/bundles/bundle_archive.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/testing/fresh_process.hpp"
#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;

class BundleHistoryTest : public ::testing::Test {
protected:
    fs::path root() const { return project_.path(); }

    /// An archive of `id`@`version` with one member whose SKILL.md is `content`.
    fs::path archive(const std::string& id, const std::string& version, const std::string& content = "# one\n") {
        // The counter gives each archive its own file, so two archives of the same id and version
        // can exist side by side with different contents.
        const fs::path path = archives_.path() / (std::to_string(count_++) + ".zip");
        fixtures::write_test_bundle(path, id, version, {{"one", {.files = {{"SKILL.md", content}}}}});
        return path;
    }

    testing::ScratchDir project_;
    // Sources live outside the project, so an archive found under the root can only have come from
    // a commit.
    testing::ScratchDir archives_;
    int count_ = 0;
};

TEST_F(BundleHistoryTest, LoadsEmptyWithoutAFileAndSkipsOtherKeys) {
    EXPECT_EQ(load_bundle_history(root()), BundleHistory{});

    project_.write(kBundleHistoryFile, "note = \"kept by hand\"\n\n[releases]\n\"kit@1.2.0\" = \"sha256:abc\"\n");
    EXPECT_EQ(load_bundle_history(root()).releases, (std::map<std::string, std::string>{{"kit@1.2.0", "sha256:abc"}}));

    // A digest must be a string. The integer sits on the second line of the text, which is the
    // line the error names.
    project_.write(kBundleHistoryFile, "[releases]\n\"kit@1.2.0\" = 3\n");
    EXPECT_TRUE(service_error_text([&] { load_bundle_history(root()); })
                    .starts_with("Configuration error: Failed to load bundle history: TOML parse error at line 2"));
}

TEST_F(BundleHistoryTest, AKnownReleaseMustKeepItsDigest) {
    const BundleArchive first = read_bundle_archive(archive("kit", "1.2.0"));
    const BundleArchive changed = read_bundle_archive(archive("kit", "1.2.0", "# one, changed\n"));
    const BundleArchive build_variant = read_bundle_archive(archive("kit", "1.2.0+build", "# one, changed\n"));
    const BundleHistory history{{{"kit@1.2.0", first.release_digests.current}}};

    EXPECT_NO_THROW(check_release_immutability(history, first));
    EXPECT_NO_THROW(check_release_immutability(history, build_variant));
    // A history without a record for the release has nothing to compare against, so even the
    // changed contents are accepted.
    EXPECT_NO_THROW(check_release_immutability({}, changed));
    EXPECT_EQ(service_error_text([&] { check_release_immutability(history, changed); }),
              "Validation error: Bundle release 'kit@1.2.0' is immutable: its contents differ from the previously "
              "known digest");
}

TEST_F(BundleHistoryTest, ALegacyRecordMatchesTheLegacyDigestWithOneNotice) {
    if (plumewise::testing::ran_in_fresh_process()) return;  // each notice is given once per process
    const plumewise::testing::ScopedEnv no_colour("NO_COLOR", "1");
    // Both variables are settled before logging starts, so that colour codes or an inherited
    // filter cannot alter the text captured below.
    const plumewise::testing::ScopedEnv no_filter(std::string(logging::kLogFilterEnvVar), std::nullopt);
    logging::init_logging(false);
    const BundleArchive release = read_bundle_archive(archive("kit", "1.2.0"));
    const BundleHistory legacy{{{"kit@1.2.0", release.release_digests.legacy}}};

    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(check_release_immutability(legacy, release));
    EXPECT_NO_THROW(check_release_immutability(legacy, release));
    const std::string warned = ::testing::internal::GetCapturedStderr();
    const std::string notice = "accepted a legacy content digest";
    ASSERT_NE(warned.find(notice), std::string::npos) << warned;
    // Equal first and last positions mean the notice occurs exactly once. The assertion before
    // this is needed because both searches would also agree if the text were absent.
    EXPECT_EQ(warned.find(notice), warned.rfind(notice));
}

TEST_F(BundleHistoryTest, ACommitKeepsEveryReleaseAndItsArchive) {
    const fs::path old_source = archive("acme/tools", "1.2.0");
    const BundleArchive old_release = read_bundle_archive(old_source);
    // A legacy-form record of the same release is rewritten in the current form.
    BundleHistory history{{{"acme/tools@1.2.0", old_release.release_digests.legacy}, {"gone@0.1.0", "sha256:x"}}};
    BundleHistoryUpdate update = record_release(history, old_release, old_source, root());
    // The scope of the id becomes a folder, and the version joins the file name.
    EXPECT_EQ(update.destination, root() / ".plumewise/bundles/acme/tools-1.2.0.zip");
    write_bundle_history_update(root(), update);

    const fs::path new_source = archive("acme/tools", "1.3.0", "# one, newer\n");
    const BundleArchive new_release = read_bundle_archive(new_source);
    // The second commit starts from the history just written, so the earlier records survive only
    // if the first commit saved them.
    write_bundle_history_update(root(), record_release(load_bundle_history(root()), new_release, new_source, root()));

    EXPECT_EQ(testing::read_file(root() / kBundleHistoryFile),
              "[releases]\n"
              "\"acme/tools@1.2.0\" = \"" + old_release.release_digests.current + "\"\n"
              "\"acme/tools@1.3.0\" = \"" + new_release.release_digests.current + "\"\n"
              "\"gone@0.1.0\" = \"sha256:x\"\n");
    EXPECT_EQ(testing::read_file(root() / ".plumewise/bundles/acme/tools-1.2.0.zip"), testing::read_file(old_source));
    EXPECT_EQ(testing::read_file(root() / ".plumewise/bundles/acme/tools-1.3.0.zip"), testing::read_file(new_source));

    // Restoring from the cached artifact rewrites it with its own bytes.
    const fs::path cached = root() / ".plumewise/bundles/acme/tools-1.3.0.zip";
    // Source and destination are the same file here: truncating the destination before reading the
    // source would lose the archive.
    write_bundle_history_update(root(), record_release(load_bundle_history(root()), new_release, cached, root()));
    EXPECT_EQ(testing::read_file(cached), testing::read_file(new_source));

    // The update from the first commit is reused with an absent source, so the failure arises
    // while writing, not while recording.
    update.source = root() / "missing.zip";
    EXPECT_TRUE(service_error_text([&] { write_bundle_history_update(root(), update); }).starts_with("IO error: "));
}

}  // namespace
}  // namespace plumewise::core::bundles
