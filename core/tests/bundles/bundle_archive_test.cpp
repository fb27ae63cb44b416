/*
 * Checks writing and reading of bundle archives, and the match between a locked entry and the
 * artifact it points to. Most cases go through a real file: a correct archive is written or its
 * entries are rebuilt one by one, a single thing is changed, and the reader's result or exact
 * error text is compared. Reading unpacks into a folder owned by the returned record, so the tests
 * also watch that the folder goes away on success and on failure. Tests of notices that appear
 * once per process start with a guard that gives them a process of their own.
 */
#include "plumewise/core/bundles/bundle_archive.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>

#include "../cache/zip_test_writer.hpp"
#include "../model/service_error_text.hpp"
#include "bundle_archive_fixture.hpp"
#include "plumewise/core/cache/zip_archive.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/storage/package_scratch.hpp"
#include "plumewise/foundation/files/process_owner.hpp"
#include "plumewise/testing/fresh_process.hpp"
#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using cache::test::build_zip;
using cache::test::ZipTestEntry;
using core::test::service_error_text;
using fixtures::TestMembers;

// One id has a slash, which makes a nested folder, and the files of pdf are listed out of order
// and include a hidden one, so that the sorting in the archive has something to show.
const TestMembers kMembers = {
    {"acme/review", {.files = {{"SKILL.md", "# review\n"}}, .overridable = true}},
    {"pdf", {.files = {{"SKILL.md", "# pdf\n"}, {"c.txt", "c"}, {"b/x.txt", "x"}, {"a.txt", "a"}, {".hidden", "h"}}}},
};

// Archives are read with TMPDIR pointing at a private folder, so a test sees every extraction
// folder that is made and whether it is gone again.
class BundleArchiveTest : public ::testing::Test {
protected:
    // TMPDIR names this folder from construction on, but the folder itself has to be made before
    // the first archive is read.
    void SetUp() override { fs::create_directory(temp_dir_); }

    // The file name is fixed, so a second call in the same test replaces the archive of the first.
    fs::path bundle(const TestMembers& members = kMembers, DigestForm form = DigestForm::Current) const {
        const fs::path path = scratch_.path() / "bundle.zip";
        fixtures::write_test_bundle(path, "team", "1.2.0", members, form);
        return path;
    }
    /// The entries of a correct archive of kMembers, for cases that change one of them.
    std::vector<ZipTestEntry> good_entries() const {
        const testing::ScratchDir source;
        fixtures::write_test_members(source, "skills", kMembers);
        const std::string manifest = fixtures::test_bundle_manifest("team", "1.2.0", kMembers);
        const BundleProject project = parse_bundle_project(manifest);
        const BundleMembers members =
            load_bundle_member_manifests(source.path() / "skills", project.bundle, project.dependencies);
        // The manifest comes first and the lock second. The checks below pick the lock by index 1,
        // so this order has to stay.
        std::vector<ZipTestEntry> entries = {
            {.name = "skill-project.toml", .data = manifest},
            {.name = "skills.lock",
             .data = render_bundle_archive_lock(build_bundle_archive_lock(project.bundle, members, DigestForm::Current))}};
        for (const auto& [id, member] : kMembers) {
            for (const auto& [relative, content] : member.files) {
                // Members are compressed, so reading these archives covers inflating as well.
                entries.push_back({.name = "skills/" + id + "/" + relative, .data = content, .deflate = true});
            }
        }
        return entries;
    }
    // Writes the entries without the product's writer, which makes archives possible that the
    // writer itself would refuse to produce. Returns the text of the reader's error.
    std::string read_error(const std::vector<ZipTestEntry>& entries) const {
        const fs::path path = scratch_.write("crafted.zip", build_zip(entries));
        return service_error_text([&] { read_bundle_archive(path); });
    }
    std::vector<fs::path> temp_folders() const {
        std::vector<fs::path> folders;
        for (const fs::directory_entry& entry : fs::directory_iterator(temp_dir_)) folders.push_back(entry.path());
        return folders;
    }

    // The order of these three matters: temp_dir_ is built from scratch_ and tmpdir_ from
    // temp_dir_, and members are initialised in the order of their declaration.
    testing::ScratchDir scratch_;
    const fs::path temp_dir_ = scratch_.path() / "tmp";
    const testing::ScopedEnv tmpdir_{"TMPDIR", temp_dir_.string()};
};

TEST_F(BundleArchiveTest, WritesTheFixedEntryOrderAndReadsBackTheVerifiedRelease) {
    const fs::path path = bundle();
    const cache::ZipArchive zip = cache::ZipArchive::open(path);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < zip.entry_count(); ++i) names.push_back(zip.entry(i).raw_name);
    // Manifest and lock lead, then members by id and their files by byte value of the path: the
    // dot sorts before capitals, and capitals before small letters.
    EXPECT_EQ(names, (std::vector<std::string>{"skill-project.toml", "skills.lock", "skills/acme/review/SKILL.md",
                                               "skills/pdf/.hidden", "skills/pdf/SKILL.md", "skills/pdf/a.txt",
                                               "skills/pdf/b/x.txt", "skills/pdf/c.txt"}));

    // Declared outside the block so that the path is still known after the archive record has been
    // destroyed.
    fs::path extraction_dir;
    {
        const BundleArchive opened = read_bundle_archive(path);
        extraction_dir = opened.extraction_dir.path();
        EXPECT_EQ(extraction_dir.parent_path(), temp_dir_);
        // Named by its owner, so that a later run can remove it once this process is gone.
        EXPECT_TRUE(extraction_dir.filename().string().starts_with(
            std::string(storage::kBundleScratchPrefix) + foundation::files::ProcessOwner::self().tag() + "-"))
            << extraction_dir;

        EXPECT_EQ(opened.bundle, (BundleDescriptor{"plumewise-bundle-v1", "team", "1.2.0",
                                                   {{"acme/review", {true}}, {"pdf", {false}}}}));
        const BundleMemberSource& review = opened.members.at("acme/review");
        EXPECT_EQ(review.path, extraction_dir / "skills/acme/review");
        EXPECT_TRUE(review.overridable);
        // The digests in the record have to equal those computed anew from the extracted files.
        EXPECT_EQ(review.digests, digest_pair_of(review.path));
        // Both forms are available after reading, although the lock in this archive carries the
        // current form only.
        EXPECT_EQ(opened.release_digests.current,
                  build_bundle_archive_lock(opened.bundle, opened.members, DigestForm::Current).release_digest);
        EXPECT_EQ(opened.release_digests.legacy,
                  build_bundle_archive_lock(opened.bundle, opened.members, DigestForm::Legacy).release_digest);
    }
    EXPECT_FALSE(fs::exists(extraction_dir)) << "the folder goes with the record";
    EXPECT_TRUE(temp_folders().empty());
}

TEST_F(BundleArchiveTest, FolderEntriesOnTheWayToTheMembersAreNoStrayEntries) {
    std::vector<ZipTestEntry> entries = good_entries();
    // Parents of a member, a member's own folder and a folder inside one. Many ZIP tools add such
    // entries, so they must not count as undeclared.
    for (const char* folder : {"skills/", "skills/acme/", "skills/acme/review/", "skills/pdf/b/"}) {
        entries.push_back({.name = folder});
    }
    const fs::path path = scratch_.write("folders.zip", build_zip(entries));
    EXPECT_EQ(read_bundle_archive(path).members.size(), 2u);
}

TEST_F(BundleArchiveTest, WritingIsDeterministicAndDropsFoldersAndExecutableBits) {
    const testing::ScratchDir source;
    fixtures::write_test_members(source, "skills", kMembers);
    // Nested and without files, so nothing in the archive could represent it except folder
    // entries.
    fs::create_directories(source.path() / "skills/pdf/empty/inner");
    fs::permissions(source.path() / "skills/pdf/a.txt", fs::perms::owner_exec, fs::perm_options::add);
    const std::string manifest = fixtures::test_bundle_manifest("team", "1.2.0", kMembers);
    const BundleProject project = parse_bundle_project(manifest);
    const BundleMembers members =
        load_bundle_member_manifests(source.path() / "skills", project.bundle, project.dependencies);
    const BundleArchiveLock lock = build_bundle_archive_lock(project.bundle, members, DigestForm::Current);

    write_bundle_archive(scratch_.path() / "one.zip", manifest, lock, members);
    ::umask(077);
    // Between the two writes only the umask changes. Equal bytes show that neither the permissions
    // of the process nor the time of writing reach the archive.
    write_bundle_archive(scratch_.path() / "two.zip", manifest, lock, members);
    ::umask(022);
    EXPECT_EQ(testing::read_file(scratch_.path() / "one.zip"), testing::read_file(scratch_.path() / "two.zip"));

    const BundleArchive opened = read_bundle_archive(scratch_.path() / "one.zip");
    EXPECT_FALSE(fs::exists(opened.members.at("pdf").path / "empty"));
    // The empty folders and the executable bit were present when the digests were taken, yet the
    // extracted copy without them gives the same pair.
    EXPECT_EQ(opened.members.at("pdf").digests, members.at("pdf").digests) << "digests cover files only";
}

TEST_F(BundleArchiveTest, AFailedWriteLeavesTheEarlierArchiveAndNoPartialFile) {
    const fs::path path = bundle();
    // The archive that the failing write below is aimed at; its bytes have to survive.
    const std::string earlier = testing::read_file(path);

    const testing::ScratchDir source;
    fixtures::write_test_members(source, "skills", kMembers);
    const std::string manifest = fixtures::test_bundle_manifest("team", "1.2.0", kMembers);
    const BundleProject project = parse_bundle_project(manifest);
    const BundleMembers members =
        load_bundle_member_manifests(source.path() / "skills", project.bundle, project.dependencies);
    // A link appears after the digests were taken: the writer meets it half-way through.
    fs::create_symlink("SKILL.md", source.path() / "skills/pdf/zlink");

    // The name zlink sorts behind the other files of pdf, and acme/review comes before pdf, so
    // entries have already been written by the time the link is found.
    EXPECT_EQ(service_error_text([&] {
                  write_bundle_archive(path, manifest,
                                       build_bundle_archive_lock(project.bundle, members, DigestForm::Current), members);
              }),
              "Validation error: Bundle member 'pdf' contains a symbolic link: " +
                  (source.path() / "skills/pdf/zlink").string());
    EXPECT_EQ(testing::read_file(path), earlier);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch_.path())) {
        left.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order. The expected list names everything that may remain,
    // so a temporary file of the writer would show up as an extra name.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bundle.zip", "tmp"}));
}

// Drives the writer's steps directly, without a file. A refused entry is a validation error that
// names the step, while a failure of the output is reported as IO.
TEST(BundleZipSteps, RefusalsNameTheStepAndAFailedWriteIsIo) {
    std::string out;
    cache::DeterministicZipWriter writer([&](std::string_view bytes) { out.append(bytes); });
    EXPECT_EQ(service_error_text([&] { write_bundle_zip(writer, "", "x"); }),
              "Validation error: Failed to write bundle ZIP entry '': the entry name is empty or too long");
    // Finishing still works after the refused entry, so a refusal doesn't spoil the writer.
    finish_bundle_zip(writer);
    EXPECT_EQ(service_error_text([&] { write_bundle_zip(writer, "late", "x"); }),
              "Validation error: Failed to write bundle ZIP entry 'late': the archive is already finished");
    EXPECT_EQ(service_error_text([&] { finish_bundle_zip(writer); }),
              "Validation error: Failed to finish bundle ZIP: the archive is already finished");

    const std::error_code full = std::make_error_code(std::errc::no_space_on_device);
    // The sink throws on any bytes, as a full disk would. The expected text holds just the
    // system's message, without the entry name or the text of the exception.
    cache::DeterministicZipWriter failing([&](std::string_view) { throw fs::filesystem_error("write", full); });
    const std::string io_text = "IO error: " + full.message();
    EXPECT_EQ(service_error_text([&] { write_bundle_zip(failing, "a", "x"); }), io_text);
    // Finishing after the failed write must give the IO error again and not pass as a complete
    // archive.
    EXPECT_EQ(service_error_text([&] { finish_bundle_zip(failing); }), io_text);
}

TEST_F(BundleArchiveTest, EveryCheckInItsOrderAndNoFolderOutlivesAFailure) {
    // These helpers start from a fresh set of correct entries each time, so a case carries its own
    // change and nothing from the case before.
    auto without = [&](const std::string& name) {
        std::vector<ZipTestEntry> entries = good_entries();
        std::erase_if(entries, [&](const ZipTestEntry& entry) { return entry.name == name; });
        return entries;
    };
    auto replaced = [&](const std::string& name, const std::string& data) {
        std::vector<ZipTestEntry> entries = good_entries();
        for (ZipTestEntry& entry : entries) {
            if (entry.name == name) entry.data = data;
        }
        return entries;
    };
    // A name that ends in a slash becomes a folder entry and therefore gets no data.
    auto with = [&](const std::vector<std::string>& names) {
        std::vector<ZipTestEntry> entries = good_entries();
        for (const std::string& name : names) entries.push_back({.name = name, .data = name.ends_with("/") ? "" : "x"});
        return entries;
    };
    const std::string lock = good_entries()[1].data;
    auto lock_with = [&](const std::string& from, const std::string& to) {
        std::string text = lock;
        // Replaces the first occurrence. The text has to be present, since a failed find would
        // make replace throw std::out_of_range.
        text.replace(text.find(from), from.size(), to);
        return replaced("skills.lock", text);
    };
    struct Case {
        const char* name;
        std::vector<ZipTestEntry> entries;
        std::string error;
    };
    // The cases follow the order of the checks. The other version leaves a stale release digest
    // behind, yet the identity error is reported, so identity comes before contents. Six stray
    // names are sorted by bytes, README first, and the sixth, skills/z.txt, gives way to the
    // ellipsis. The last case adds lines to the manifest's closing dependencies table. The release
    // digest covers id, version and members but not those lines, so a separate check has to find
    // them, and it lists them sorted.
    const Case cases[] = {
        {"no manifest", without("skill-project.toml"),
         "Validation error: Bundle archive is missing root skill-project.toml"},
        {"manifest fails its checks", replaced("skill-project.toml", "[bundle]\nformat = \"x\"\nid = \"t\"\nversion = \"1.0.0\"\n"),
         "Validation error: Archive is not a supported Plumewise bundle (expected format 'plumewise-bundle-v1')"},
        {"member without SKILL.md before the lock", [&] {
             // Both the lock and a SKILL.md are missing here. The error names the SKILL.md, which
             // shows that members are checked for it before the lock is looked up.
             std::vector<ZipTestEntry> entries = without("skills.lock");
             std::erase_if(entries, [](const ZipTestEntry& e) { return e.name == "skills/pdf/SKILL.md"; });
             return entries;
         }(),
         "Validation error: Bundle member 'pdf' is missing skills/pdf/SKILL.md"},
        {"no lock", without("skills.lock"), "Validation error: Bundle archive is missing root skills.lock"},
        {"lock not UTF-8", replaced("skills.lock", "format = \"\xff\"\n"),
         "Validation error: Bundle archive is missing root skills.lock"},
        {"lock unreadable", lock_with("release_digest", "digest_of_release"),
         "Validation error: Invalid bundle skills.lock: TOML parse error at line 1, column 1: missing field "
         "`release_digest`"},
        {"manifest format in the lock", lock_with("plumewise-bundle-lock-v1", "plumewise-bundle-v1"),
         "Validation error: Bundle skills.lock does not match bundle identity and version"},
        {"other version", lock_with("\"1.2.0\"", "\"1.2.1\""),
         "Validation error: Bundle skills.lock does not match bundle identity and version"},
        {"one changed byte", replaced("skills/pdf/a.txt", "b"),
         "Validation error: Bundle contents do not match the digests in skills.lock"},
        {"policy changed", lock_with("overridable = true", "overridable = false"),
         "Validation error: Bundle contents do not match the digests in skills.lock"},
        {"entries beside the members, past five cut short",
         with({"skills/z.txt", "b.txt", "skills/acme/notes.txt", "README", "skills/acme/other/SKILL.md", "a/c.txt"}),
         "Validation error: Bundle archive holds entries no member declares: README, a/c.txt, b.txt, "
         "skills/acme/notes.txt, skills/acme/other/SKILL.md, …"},
        {"an empty folder beside the members", with({"skills/gamma/"}),
         "Validation error: Bundle archive holds entries no member declares: skills/gamma/"},
        {"a dependency that is no member",
         replaced("skill-project.toml", fixtures::test_bundle_manifest("team", "1.2.0", kMembers) +
                                            "zeta = \"1.0.0\"\nextra = \"1.0.0\"\n"),
         "Validation error: Bundle skill-project.toml declares dependencies its skills.lock does not record: extra, "
         "zeta"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_error(c.entries), c.error) << c.name;
        // Looked at after every case, so a folder left behind is reported under the name of the
        // case that left it.
        EXPECT_TRUE(temp_folders().empty()) << c.name;
    }
    // Only the beginning is compared, because the rest of the message depends on the entry.
    EXPECT_TRUE(read_error({{.name = "../escape.txt", .data = "x"}})
                    .starts_with("Validation error: Path traversal attempt detected in ZIP entry: "));
    // A file that can't be opened is an IO error, unlike the validation errors for bad contents.
    EXPECT_TRUE(service_error_text([&] { read_bundle_archive(scratch_.path() / "missing.zip"); })
                    .starts_with("IO error: "));
    EXPECT_TRUE(temp_folders().empty());
}

TEST_F(BundleArchiveTest, AnElevenMegabyteMemberIsWrittenButNotRead) {
    // 11 * 1024 * 1024 is 11534336 bytes, above the reader's limit of 10485760 for one entry,
    // which is 10 MiB.
    std::string random(11 * 1024 * 1024, '\0');
    // The fixed seed gives the same bytes on every run.
    std::mt19937 generator(7);
    for (char& c : random) c = static_cast<char>(generator());
    // Writing has to succeed here, as an error from it would end the test. The limit is applied on
    // reading.
    const fs::path path = bundle({{"big", {.files = {{"SKILL.md", "# big\n"}, {"blob.bin", random}}}}});
    const std::string text = service_error_text([&] { read_bundle_archive(path); });
    EXPECT_EQ(text, "Validation error: ZIP entry 'skills/big/blob.bin' declares size 11534336 bytes exceeding "
                    "per-entry limit 10485760");
    // The refusal must not leave a partly filled extraction folder.
    EXPECT_TRUE(temp_folders().empty());
}

TEST_F(BundleArchiveTest, ALegacyArchiveReadsWithOneWarningPerProcess) {
    if (plumewise::testing::ran_in_fresh_process()) return;  // each notice is given once per process
    // Colour codes could split the notice, and a log filter taken over from the environment could
    // hide it. Both settings have to be in place before logging is initialised.
    const plumewise::testing::ScopedEnv no_colour("NO_COLOR", "1");
    const plumewise::testing::ScopedEnv no_filter(std::string(logging::kLogFilterEnvVar), std::nullopt);
    logging::init_logging(false);
    const fs::path path = bundle(kMembers, DigestForm::Legacy);
    const std::string notice = "bundle artifact was built by an older plumewise and declares legacy content digests";

    ::testing::internal::CaptureStderr();
    // Both records stay alive until the end, so the two extraction folders exist side by side and
    // have to differ in name.
    const BundleArchive first = read_bundle_archive(path);
    const BundleArchive second = read_bundle_archive(path);
    const std::string warned = ::testing::internal::GetCapturedStderr();
    // Has to come before the next check: if the notice were absent, find and rfind would both
    // return npos and compare equal.
    ASSERT_NE(warned.find(notice), std::string::npos) << warned;
    // The first and the last occurrence are the same one, so two reads gave a single notice.
    EXPECT_EQ(warned.find(notice), warned.rfind(notice));
    // An archive whose lock was built from legacy digests still yields both release digests, and
    // the two differ because the member digests go into the hash as text.
    EXPECT_EQ(first.release_digests.legacy,
              build_bundle_archive_lock(first.bundle, first.members, DigestForm::Legacy).release_digest);
    EXPECT_NE(first.release_digests.current, first.release_digests.legacy);
    EXPECT_NE(first.extraction_dir.path(), second.extraction_dir.path());
}

TEST_F(BundleArchiveTest, ALockedEntryMatchesOnlyTheReleaseItRecords) {
    const BundleArchive opened = read_bundle_archive(bundle());
    // The members are recorded in different forms on purpose, acme/review with the current digest
    // and pdf with the legacy one: either is accepted member by member.
    const lock::ProjectLockedBundleEntry entry{
        .id = "team",
        .version = "1.2.0",
        .artifact = ".plumewise/bundles/team-1.2.0.zip",
        .digest = opened.release_digests.current,
        .members = {{"acme/review", opened.members.at("acme/review").digests.current, true},
                    {"pdf", opened.members.at("pdf").digests.legacy, false}}};
    // A mismatch is reported by throwing, so simply returning is the success being tested.
    verify_locked_bundle_against_artifact(opened, entry);

    // One deviation at a time: release digest, policy, a member's digest exchanged for that of
    // another, a member too few, one too many, and the version.
    const std::function<void(lock::ProjectLockedBundleEntry&)> changes[] = {
        [](lock::ProjectLockedBundleEntry& e) { e.digest = std::string(64, '0'); },
        [](lock::ProjectLockedBundleEntry& e) { e.members[1].overridable = true; },
        [](lock::ProjectLockedBundleEntry& e) { e.members[0].digest = e.members[1].digest; },
        [](lock::ProjectLockedBundleEntry& e) { e.members.pop_back(); },
        [](lock::ProjectLockedBundleEntry& e) { e.members.push_back({"extra", "d", false}); },
        [](lock::ProjectLockedBundleEntry& e) { e.version = "1.2.1"; },
    };
    for (const auto& change : changes) {
        // A fresh copy for each change, so the deviations don't add up.
        lock::ProjectLockedBundleEntry changed = entry;
        change(changed);
        const std::string text =
            service_error_text([&] { verify_locked_bundle_against_artifact(opened, changed); });
        // The message quotes the version of the entry and not that of the archive, which matters
        // for the last change, where they differ.
        EXPECT_EQ(text, "Validation error: Locked bundle 'team@" + changed.version +
                            "' does not match its cached artifact");
    }
}

TEST(DigestMatchesWithLegacy, ExactTextOfEitherFormAndTheLegacyWarningOnce) {
    // The locked-entry test matches a legacy digest as well and could use up the notice if both
    // ran in one process.
    if (plumewise::testing::ran_in_fresh_process()) return;  // each notice is given once per process
    const plumewise::testing::ScopedEnv no_colour("NO_COLOR", "1");
    const plumewise::testing::ScopedEnv no_filter(std::string(logging::kLogFilterEnvVar), std::nullopt);
    logging::init_logging(false);
    // The two forms use different letters, so a match tells which of them was compared.
    const DigestPair pair{"sha256-tree-v2:" + std::string(64, 'a'), std::string(64, 'b')};
    const std::string notice = "accepted a legacy content digest";

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(digest_matches_with_legacy(pair, pair.current));
    // Near misses: another case of the letters, the current digest without its prefix, the legacy
    // digest in capitals, a trailing space and an empty text. The comparison neither folds case
    // nor trims nor adds a prefix.
    for (const std::string& never : {"SHA256-TREE-V2:" + std::string(64, 'A'), std::string(64, 'a'),
                                     std::string(64, 'B'), pair.current + " ", std::string()}) {
        EXPECT_FALSE(digest_matches_with_legacy(pair, never)) << never;
    }
    // Neither a match of the current form nor a refusal may write anything; the notice is reserved
    // for an accepted legacy digest.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::testing::internal::CaptureStderr();
    // Asked twice so that a notice given on every match would appear twice in the captured text.
    EXPECT_TRUE(digest_matches_with_legacy(pair, pair.legacy));
    EXPECT_TRUE(digest_matches_with_legacy(pair, pair.legacy));
    const std::string warned = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(warned.find(notice), std::string::npos) << warned;
    EXPECT_EQ(warned.find(notice), warned.rfind(notice));
}

}  // namespace
}  // namespace plumewise::core::bundles
