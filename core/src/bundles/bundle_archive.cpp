/*
 * Reads a bundle ZIP into a `BundleArchive` and proves that it agrees with itself. The ZIP is
 * unpacked to a temporary checkout, its manifest and members are loaded, and a lock rebuilt from
 * the members must match the one inside. A failed check throws, so callers never receive a
 * half-checked archive. The result owns the checkout, and the same file compares recorded digests,
 * current or legacy, with such an archive.
 */
#include "plumewise/core/bundles/bundle_archive.hpp"

#include <optional>
#include <string>

#include "bundles/bundle_archive_entries.hpp"
#include "bundles/bundle_extraction.hpp"
#include "bundles/bundle_manifest_lock_agreement.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/storage/package_scratch.hpp"
#include "plumewise/core/bundles/bundle_archive_lock.hpp"
#include "plumewise/core/cache/zip_extract.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/project_files.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLegacyArtifactWarning =
    "bundle artifact was built by an older plumewise and declares legacy content digests; rebuild it with "
    "`plumewise bundle build`, since a future minor release will refuse legacy digests";

// Turns a read failure into an empty result so that each caller can say which root file the
// archive lacks.
std::optional<std::string> read_root_file(const fs::path& path) {
    try {
        return model::read_text_file(path);
    } catch (const ServiceError&) {
        return std::nullopt;
    }
}

BundleArchiveLock read_archive_lock(const fs::path& extraction_dir) {
    const std::optional<std::string> text = read_root_file(extraction_dir / model::kLockFileName);
    // Text that is not valid UTF-8 is reported just like a missing file. The empty case is tested
    // first because `*text` needs a value.
    if (!text || utf8_problem(*text)) throw ServiceError::validation("Bundle archive is missing root skills.lock");
    return toml::read_error_as(ServiceError::Kind::Validation, "Invalid bundle skills.lock: ",
                               [&] { return parse_bundle_archive_lock(*text); });
}

// `BundleArchiveLock::matches` skips the format, id and version fields, so they are compared here.
void check_identity(const BundleArchiveLock& lock, const BundleDescriptor& bundle) {
    if (lock.format != kBundleLockFormat || lock.id != bundle.id || lock.version != bundle.version) {
        throw ServiceError::validation("Bundle skills.lock does not match bundle identity and version");
    }
}

/// The release digests of the rebuilt locks, once one of them matches the archive's own lock.
DigestPair prove_contents(const BundleArchiveLock& lock, const BundleDescriptor& bundle, const BundleMembers& members) {
    // Both forms are built up front because both release digests are returned whichever one
    // matches. An archive with a legacy lock thus still yields the current digest for later
    // records. Each rebuilt lock uses one form throughout, so a lock mixing differing forms
    // matches neither.
    const BundleArchiveLock current = build_bundle_archive_lock(bundle, members, DigestForm::Current);
    const BundleArchiveLock legacy = build_bundle_archive_lock(bundle, members, DigestForm::Legacy);
    if (!current.matches(lock)) {
        if (!legacy.matches(lock)) throw ServiceError::validation("Bundle contents do not match the digests in skills.lock");
        logging::warn_once("legacy-bundle-artifact", kLegacyArtifactWarning);
    }
    return DigestPair{current.release_digest, legacy.release_digest};
}

}  // namespace

BundleArchive read_bundle_archive(const fs::path& archive) {
    // Holds the unpacked files while they are read, then moves into the result, which keeps them
    // on disk for the install.
    storage::TempCheckout extraction_dir = extract_bundle_zip(archive);
    const std::optional<std::string> manifest = read_root_file(extraction_dir.path() / model::kProjectManifestFileName);
    if (!manifest) throw ServiceError::validation("Bundle archive is missing root skill-project.toml");
    BundleProject project = parse_bundle_project(*manifest);
    BundleMembers members =
        load_bundle_member_manifests(extraction_dir.path() / "skills", project.bundle, project.dependencies);
    const BundleArchiveLock lock = read_archive_lock(extraction_dir.path());
    check_identity(lock, project.bundle);
    DigestPair release_digests = prove_contents(lock, project.bundle, members);
    // Needs the loaded member list to tell a member's folder from a stray entry.
    refuse_undeclared_entries(extraction_dir.path(), members);
    refuse_unlocked_dependencies(project.dependencies, lock);
    return BundleArchive{std::move(project.bundle), std::move(release_digests), std::move(extraction_dir),
                         std::move(members)};
}

// The current form is tried first, so the legacy warning is given only when the match depends on
// the legacy digest.
bool digest_matches_with_legacy(const DigestPair& pair, std::string_view recorded) {
    if (recorded == pair.current) return true;
    if (recorded != pair.legacy) return false;
    model::warn_legacy_digest_accepted();
    return true;
}

// The size test catches members the lock does not know. A lock with a and b against an archive
// with a, b and c finds both of its members, yet 2 is not 3 and the artifact is refused.
void verify_locked_bundle_against_artifact(const BundleArchive& archive, const lock::ProjectLockedBundleEntry& entry) {
    auto member_matches = [&](const lock::ProjectLockedBundleMember& locked) {
        const auto found = archive.members.find(locked.id);
        return found != archive.members.end() && digest_matches_with_legacy(found->second.digests, locked.digest) &&
               found->second.overridable == locked.overridable;
    };
    bool matches = entry.members.size() == archive.members.size();
    // After the first mismatch the remaining members are not compared, so they cannot trigger a
    // legacy warning either.
    for (const lock::ProjectLockedBundleMember& locked : entry.members) matches = matches && member_matches(locked);
    matches = matches && archive.bundle.id == entry.id && archive.bundle.version == entry.version &&
              digest_matches_with_legacy(archive.release_digests, entry.digest);
    if (!matches) {
        throw ServiceError::validation("Locked bundle '" + entry.id + "@" + entry.version +
                                       "' does not match its cached artifact");
    }
}

}  // namespace plumewise::core::bundles
