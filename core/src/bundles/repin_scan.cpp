/*
 * Finds digests recorded in the legacy form and plans their replacements, writing nothing.
 * verify_cached_bundle_artifacts loads the lock once and takes records for skills, bundles and
 * overrides from it. The bundle history comes next and falls back on those lock records when a
 * cached artifact cannot be read, so the lock has to be handled first. Records end up with a new
 * digest or with a reason for refusing one. A last pass lists the bundle archives whose own lock
 * still names legacy digests.
 */
#include "plumewise/core/bundles/repin_scan.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "plumewise/core/bundles/bundle_archive.hpp"
#include "plumewise/core/bundles/bundle_archive_lock.hpp"
#include "plumewise/core/bundles/bundle_artifact_path.hpp"
#include "plumewise/core/bundles/bundle_declarations.hpp"
#include "plumewise/core/bundles/bundle_history.hpp"
#include "plumewise/core/cache/zip_archive.hpp"
#include "plumewise/core/cache/zip_entry_reader.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;
using lock::RepinOutcome;
using lock::RepinRecord;
using lock::RepinRecordKind;

namespace {

constexpr std::string_view kArtifactFolder = ".plumewise/bundles";
// An archive lock names digests only; anything near this size is no lock worth reading.
constexpr std::uint64_t kMaxArchiveLockBytes = 4 * 1024 * 1024;

bool file_exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// A project without a lock is normal and gives an empty result. A lock that is there but does not
// load throws, so the scan stops instead of reporting that nothing needs a new digest.
std::optional<lock::ProjectLock> load_lock(const fs::path& lock_file) {
    if (!file_exists(lock_file)) return std::nullopt;
    return with_context("Failed to read " + lock_file.string() + ": ",
                        [&] { return lock::ProjectLock::load(lock_file); });
}

/// The packaged content of a bundle's overridden members, from its cached artifact, which is
/// opened on first use and only once.
class PackagedContent {
public:
    explicit PackagedContent(fs::path artifact) : artifact_(std::move(artifact)) {}

    // For an overridden member the installed folder holds the override, so it says nothing about
    // the digest the bundle recorded. The archive does: its legacy digest must equal the recorded
    // one before its current digest is offered, which ties both digests to the same content.
    RepinOutcome prove(const std::string& member_id, const std::string& legacy_digest) {
        open();
        if (read_error_) {
            return RepinOutcome::refused(
                "the member is overridden, so its packaged content is checked instead, but the cached artifact could "
                "not be read: " +
                *read_error_);
        }
        const auto member = archive_->members.find(member_id);
        if (member == archive_->members.end() || member->second.digests.legacy != legacy_digest) {
            return RepinOutcome::refused(
                "the member is overridden, and its packaged content in the cached artifact does not match the legacy "
                "digest");
        }
        return RepinOutcome::repinned(member->second.digests.current);
    }

private:
    void open() {
        // A failed read is remembered like a successful one, so later calls repeat the stored
        // error instead of opening the archive again.
        if (archive_ || read_error_) return;
        try {
            archive_.emplace(read_bundle_archive(artifact_));
        } catch (const ServiceError& error) {
            read_error_ = error.what();
        }
    }

    fs::path artifact_;
    // When open() returns, exactly one of archive_ and read_error_ is set, so prove() may
    // dereference archive_ once it has ruled out an error.
    std::optional<BundleArchive> archive_;
    std::optional<std::string> read_error_;
};

bool has_override(const lock::ProjectLock& lock, const std::string& skill_id) {
    return std::any_of(lock.overrides.begin(), lock.overrides.end(),
                       [&](const lock::ProjectLockedPersonalOverride& entry) { return entry.id == skill_id; });
}

// A bundle is re-pinned as a whole: its release digest is derived from the member digests, so
// those are proven first and the new release digest derived from the new member digests.
RepinRecord bundle_record(const lock::ProjectLockedBundleEntry& entry, const lock::ProjectLock& lock,
                          const fs::path& lock_file, const fs::path& project_root, const fs::path& skills_dir) {
    RepinRecord record{.kind = RepinRecordKind::Bundle,
                       .id = entry.id,
                       .version = entry.version,
                       .file = lock_file,
                       .recorded_digest = entry.digest};
    std::optional<PackagedContent> packaged;
    try {
        // Only the path is resolved here; the archive stays unread until an overridden member
        // needs it. A path that does not resolve refuses the bundle even when none of its members
        // is overridden.
        packaged.emplace(resolve_bundle_artifact(project_root, entry.artifact));
    } catch (const ServiceError& error) {
        record.outcome = RepinOutcome::refused(error.detail());
        return record;
    }
    // Starts with the recorded digests and is updated member by member below, so the same map
    // yields first the old release digest and then the new one.
    std::map<std::string, BundleArchiveLockMember> members;
    for (const lock::ProjectLockedBundleMember& member : entry.members) {
        members[member.id] = {.digest = member.digest, .overridable = member.overridable};
    }
    // The recorded digests must agree with each other before any is replaced. Otherwise the new
    // release digest would cover up a record that was already inconsistent.
    if (compute_release_digest(entry.id, entry.version, members) != entry.digest) {
        record.outcome = RepinOutcome::refused("release digest does not match its member digests");
        return record;
    }
    for (const lock::ProjectLockedBundleMember& member : entry.members) {
        // A member already in the current form is left as it is, but it stays in the map and still
        // counts towards the new release digest.
        if (!model::is_sha256_hex(member.digest)) continue;
        // What proves a member depends on where its content can be found: in the archive when an
        // override has taken its place, otherwise in the installed folder.
        const RepinOutcome proven = has_override(lock, member.id)
                                        ? packaged->prove(member.id, member.digest)
                                        : lock::recompute_installed_digest(member.digest, skills_dir, member.id);
        if (proven.error) {
            // One unproven member refuses the whole bundle, so updates gathered so far are
            // dropped. If the second of three members fails, the first one's new digest is not
            // reported either.
            record.member_updates.clear();
            record.outcome = RepinOutcome::refused("member '" + member.id + "': " + *proven.error);
            return record;
        }
        members[member.id].digest = *proven.new_digest;
        record.member_updates.push_back({member.id, member.digest, *proven.new_digest});
    }
    record.outcome = RepinOutcome::repinned(compute_release_digest(entry.id, entry.version, members));
    return record;
}

void add_lock_records(std::vector<RepinRecord>& records, const lock::ProjectLock& lock, const fs::path& lock_file,
                      const fs::path& project_root, const fs::path& skills_dir) {
    for (RepinRecord& record : lock::check_repin_record(lock.skills, lock_file, skills_dir)) {
        records.push_back(std::move(record));
    }
    for (const lock::ProjectLockedBundleEntry& entry : lock.bundles) {
        const bool any_legacy = std::any_of(entry.members.begin(), entry.members.end(),
                                            [](const auto& member) { return model::is_sha256_hex(member.digest); });
        // A bundle with no legacy member gets no record at all, so its release digest is not
        // checked here.
        if (any_legacy) records.push_back(bundle_record(entry, lock, lock_file, project_root, skills_dir));
    }
    for (const lock::ProjectLockedPersonalOverride& entry : lock.overrides) {
        // An empty result means the digest needs no new form, and the override is skipped.
        const std::optional<std::string> legacy = lock::parse_recorded_digest(entry.digest);
        if (!legacy) continue;
        records.push_back({.kind = RepinRecordKind::Override,
                           .id = entry.id,
                           .file = lock_file,
                           .recorded_digest = *legacy,
                           .outcome = lock::recompute_installed_digest(*legacy, skills_dir, entry.id)});
    }
}

struct ReleaseName {
    std::string id;
    std::string version;
};

// Keys that name no valid release are not this scan's concern.
std::optional<ReleaseName> release_name(const std::string& key) {
    const std::size_t at = key.find('@');
    if (at == std::string::npos) return std::nullopt;
    ReleaseName name{key.substr(0, at), key.substr(at + 1)};
    try {
        // Both halves later become part of an artifact path, so neither is used unchecked. The
        // parsed version is thrown away; the call matters for what it throws.
        model::validate_skill_id(name.id);
        foundation::semver::Version::parse(name.version);
    } catch (const ServiceError&) {
        return std::nullopt;
    } catch (const foundation::semver::SemverError&) {
        return std::nullopt;
    }
    return name;
}

std::optional<DigestPair> cached_release_digests(const fs::path& artifact) {
    try {
        // A missing archive and an unreadable one both give an empty result, which sends
        // history_record to the lock records.
        return read_bundle_archive(artifact).release_digests;
    } catch (const ServiceError&) {
        return std::nullopt;
    }
}

// A history release is re-pinned from its cached artifact or, when that is gone, from the lock
// record of the same release.
std::optional<RepinRecord> history_record(const std::string& key, const std::string& digest,
                                          const fs::path& history_file, const fs::path& project_root,
                                          const std::vector<RepinRecord>& lock_records) {
    const std::optional<ReleaseName> name = release_name(key);
    if (!name) return std::nullopt;
    RepinRecord record{
        .kind = RepinRecordKind::BundleHistory, .id = key, .file = history_file, .recorded_digest = digest};
    const fs::path artifact = project_root / bundle_artifact_text(name->id, name->version);
    if (const std::optional<DigestPair> release = cached_release_digests(artifact)) {
        // A readable archive settles the matter, with no fallback to the lock. A digest other than
        // the archive's legacy one cannot be tied to its content, and one that equals the current
        // digest needs no change, so neither is reported.
        if (digest != release->legacy || digest == release->current) return std::nullopt;
        record.outcome = RepinOutcome::repinned(release->current);
        return record;
    }
    // The recorded digest has to match along with id and version: a lock record of the same
    // release with another digest proves nothing about this one.
    const auto locked = std::find_if(lock_records.begin(), lock_records.end(), [&](const RepinRecord& candidate) {
        return candidate.kind == RepinRecordKind::Bundle && candidate.id == name->id &&
               candidate.version == name->version && candidate.recorded_digest == digest;
    });
    if (locked == lock_records.end()) return std::nullopt;
    // A new digest proven for the bundle is passed on as it is. A refused bundle gives the history
    // its own reason instead of repeating the bundle's.
    record.outcome = locked->repinnable()
                         ? locked->outcome
                         : RepinOutcome::refused("the cached artifact is missing and the bundle's Lock entry is left as is");
    return record;
}

void add_history_records(std::vector<RepinRecord>& records, const fs::path& project_root) {
    const fs::path history_file = project_root / kBundleHistoryFile;
    if (!file_exists(history_file)) return;
    // A history file that does not parse stops the scan with a config error naming the file.
    const BundleHistory history = toml::read_error_as(ServiceError::Kind::Config, "Invalid " + history_file.string() + ": ",
                                                      [&] { return deserialize_bundle_history(model::read_text_file(history_file)); });
    // The copy is made before the loop appends to `records`, so history entries are compared with
    // lock records alone and the searched vector does not change under the search.
    const std::vector<RepinRecord> lock_records = records;
    for (const auto& [key, digest] : history.releases) {
        if (!lock::parse_recorded_digest(digest)) continue;
        if (auto record = history_record(key, digest, history_file, project_root, lock_records)) {
            records.push_back(std::move(*record));
        }
    }
}

std::vector<fs::path> listed_artifacts(const fs::path& project_root) {
    const fs::path folder = project_root / kArtifactFolder;
    std::error_code error;
    // A project without the folder has no cached artifacts to list, which is not an error.
    if (!fs::is_directory(folder, error)) return {};
    std::vector<fs::path> listed;
    fs::directory_iterator entries(folder, error);
    // A failed increment also turns the iterator into the end iterator, so the loop stops the same
    // way in both cases. The check after it tells a broken listing from a finished one.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        if (entries->path().extension() == ".zip") listed.push_back(entries->path());
    }
    if (error) throw ServiceError::io(IoError(error, folder.string() + ": " + error.message()));
    // Directory order is unspecified; sorting keeps the report the same from run to run.
    std::sort(listed.begin(), listed.end());
    return listed;
}

// Paths the project records are only followed while they stay inside it.
void add_confined(std::vector<fs::path>& candidates, const fs::path& project_root, const std::string& recorded) {
    // A refused path costs just that one candidate, and the scan goes on with the others.
    try {
        candidates.push_back(resolve_bundle_artifact(project_root, recorded));
    } catch (const ServiceError&) {
    }
}

// The folder, the lock and the manifest may all name the same archive. Duplicates are left in here
// and dropped by legacy_artifacts.
std::vector<fs::path> artifact_candidates(const fs::path& project_root, const std::optional<lock::ProjectLock>& lock) {
    std::vector<fs::path> candidates = listed_artifacts(project_root);
    if (lock) {
        for (const lock::ProjectLockedBundleEntry& entry : lock->bundles) {
            add_confined(candidates, project_root, entry.artifact);
        }
    }
    const fs::path manifest = project_root / model::kProjectManifestFileName;
    std::error_code error;
    if (fs::is_regular_file(manifest, error)) {
        const BundleDeclarations declarations =
            toml::read_error_as(ServiceError::Kind::Config, "Invalid " + manifest.string() + ": ",
                                [&] { return deserialize_bundle_declarations(model::read_text_file(manifest)); });
        for (const auto& [id, declared] : declarations.bundles) add_confined(candidates, project_root, declared.artifact);
    }
    return candidates;
}

std::optional<std::string> root_lock_text(const cache::ZipArchive& zip) {
    for (std::size_t index = 0; index < zip.entry_count(); ++index) {
        const cache::ZipEntryRecord& entry = zip.entry(index);
        // The whole raw name is compared, so a lock inside a subfolder of the archive does not
        // match. The first match decides the result.
        if (entry.raw_name != model::kLockFileName) continue;
        // The declared size rules out a large entry before any of it is unpacked.
        if (entry.uncompressed_size > kMaxArchiveLockBytes) return std::nullopt;
        cache::ZipEntryReader reader(zip, entry, zip.locate_data(index));
        std::string text;
        char buffer[8192];
        while (const std::size_t read = reader.read(buffer)) {
            text.append(buffer, read);
            // The declared size is just the archive's own claim, so the limit is applied again to
            // the bytes that really come out. The text can pass it by at most one buffer, 8192
            // bytes.
            if (text.size() > kMaxArchiveLockBytes) return std::nullopt;
        }
        return text;
    }
    return std::nullopt;
}

// Whatever keeps the archive's lock from being read only means it is not reported.
bool declares_legacy_digests(const fs::path& artifact) {
    try {
        // The temporary archive lives until the end of this statement, and the returned text is a
        // string of its own, so nothing refers to the archive afterwards.
        const std::optional<std::string> text = root_lock_text(cache::ZipArchive::open(artifact));
        if (!text) return false;
        const BundleArchiveLock archive_lock = parse_bundle_archive_lock(*text);
        return std::any_of(archive_lock.members.begin(), archive_lock.members.end(),
                           [](const auto& member) { return model::is_sha256_hex(member.second.digest); });
    } catch (const std::exception&) {
        return false;
    }
}

fs::path shown_path(const fs::path& artifact, const fs::path& project_root) {
    // With the project at /p, /p/.plumewise/bundles/a.zip is shown as .plumewise/bundles/a.zip. An
    // artifact outside the project keeps its path as given.
    const fs::path relative = artifact.lexically_normal().lexically_relative(project_root.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return artifact;
    return relative;
}

std::vector<fs::path> legacy_artifacts(const fs::path& project_root, const std::optional<lock::ProjectLock>& lock) {
    std::vector<fs::path> legacy;
    std::set<fs::path> seen;
    for (const fs::path& candidate : artifact_candidates(project_root, lock)) {
        std::error_code error;
        // The lock and manifest can name archives that are no longer on disk, and these are
        // skipped.
        if (!fs::is_regular_file(candidate, error)) continue;
        // Resolving links and dots lets two spellings of one file count once. When that fails, the
        // path itself serves as the key; the report shows the spelling met first.
        fs::path canonical = fs::canonical(candidate, error);
        if (error) canonical = candidate;
        if (!seen.insert(canonical).second) continue;
        if (declares_legacy_digests(candidate)) legacy.push_back(shown_path(candidate, project_root));
    }
    return legacy;
}

}  // namespace

lock::RepinPlan verify_cached_bundle_artifacts(const fs::path& project_root, const fs::path& skills_dir) {
    const fs::path lock_file = project_root / model::kLockFileName;
    const std::optional<lock::ProjectLock> lock = load_lock(lock_file);
    lock::RepinPlan plan;
    // Without a lock the history and the cached archives are still scanned.
    if (lock) add_lock_records(plan.records, *lock, lock_file, project_root, skills_dir);
    add_history_records(plan.records, project_root);
    plan.legacy_artifacts = legacy_artifacts(project_root, lock);
    return plan;
}

}  // namespace plumewise::core::bundles
