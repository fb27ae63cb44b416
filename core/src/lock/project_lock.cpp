/*
 * Loads, normalises and saves the project lock. The four loaders share one process-wide LastParse;
 * its parse step tries the canonical reader, falls back to TOML, then checks ids and migrates git
 * origins. Saving goes through saved_form, which orders the lists and stamps the program version,
 * so that the order in which entries were added does not show in the file. A RenderedLock made
 * earlier can supply the text if its records still match.
 */
#include "plumewise/core/lock/project_lock.hpp"

#include <plumewise/version.hpp>

#include <algorithm>

#include "lock/canonical_lock.hpp"
#include "lock/legacy_lock.hpp"
#include "lock/lock_document.hpp"
#include "lock/lock_file_text.hpp"
#include "lock/sorted_ids.hpp"
#include "plumewise/core/lock/git_origin_rewrite.hpp"
#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/lock/lock_loading.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/foundation/containers/last_parse.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"

namespace plumewise::core::lock {

namespace {

constexpr std::string_view kLegacyFormatVersion = "1.0.0";

ProjectLock read_current(const ::toml::table& document) {
    // read_project_lock_document throws TOML read errors; the wrapper turns them into the file
    // errors that callers of a load expect.
    return model::as_file_errors([&] { return read_project_lock_document(document); });
}

}  // namespace

ProjectLock ProjectLock::create() {
    ProjectLock lock;
    lock.metadata.plumewise_version = std::string(kVersion);
    return lock;
}

// Copies the shared lock, so changes by the caller do not reach other holders.
ProjectLock ProjectLock::load(const std::filesystem::path& path) { return *load_shared(path); }

ProjectLock read_lock_records(std::string_view text) {
    const ::toml::table document = parse_lock_document(text);
    const std::string version = lock_version_probe(document);
    // "3.0" is read as it is, "1.0.0" is upgraded in memory, and any other version, such as "2.0",
    // is refused.
    if (version == kLockFormatVersion) return read_current(document);
    if (version == kLegacyFormatVersion) return upgrade_legacy_lock(document);
    throw legacy_lock_format(version);
}

ProjectLock ProjectLock::load_text(std::string_view text) { return *load_text_shared(text); }

namespace {

/// Whether saved_form would give the records as they are.
bool in_saved_form(const ProjectLock& lock) {
    // These tests mirror the steps of saved_form, so a step added there needs its test here.
    // Groups and bundle members are left in their given order by both.
    const auto entry_in_order = [](const ProjectLockedSkillEntry& entry) {
        return foundation::containers::is_sorted_unique(entry.dependencies) &&
               foundation::containers::is_sorted_unique(entry.required_by);
    };
    return lock.metadata.plumewise_version == kVersion && is_sorted_by_id(lock.skills) &&
           foundation::containers::is_sorted_unique(lock.covered_roots) &&
           std::all_of(lock.skills.begin(), lock.skills.end(), entry_in_order) && is_sorted_by_id(lock.bundles) &&
           is_sorted_by_id(lock.overrides);
}

ProjectLock parse_lock_text(std::string_view text) {
    // Most locks are as their writer left them, and read without the TOML parser's tree.
    std::optional<ProjectLock> canonical = read_canonical_lock(text);
    ProjectLock lock = canonical ? std::move(*canonical) : read_lock_records(text);
    // Both ways of reading meet here and get the same checks. Ids come before the migration, so a
    // lock refused for an id logs no rewrite warning.
    validate_lock_entry_ids(lock);
    migrate_lock_git_origins(lock.skills);
    return lock;
}

foundation::containers::LastParse<ProjectLock>& last_lock_parse() {
    // Created on first use and kept for the life of the process, for file and text loads alike.
    static foundation::containers::LastParse<ProjectLock> last;
    return last;
}

}  // namespace

std::shared_ptr<const ProjectLock> ProjectLock::load_shared(const std::filesystem::path& path) {
    // The result is const because other callers may hold the same object.
    return last_lock_parse().share_file(path, read_lock_file_text, parse_lock_text);
}

std::shared_ptr<const ProjectLock> ProjectLock::load_text_shared(std::string_view text) {
    return last_lock_parse().share(text, parse_lock_text);
}

// Leaves this lock unchanged. Dependencies b, a, b become a, b in the copy, since sort_unique also
// drops repeats.
ProjectLock ProjectLock::saved_form() const {
    ProjectLock canonical = *this;
    sort_by_id(canonical.skills);
    foundation::containers::sort_unique(canonical.covered_roots);
    for (ProjectLockedSkillEntry& entry : canonical.skills) {
        foundation::containers::sort_unique(entry.dependencies);
        foundation::containers::sort_unique(entry.required_by);
    }
    sort_by_id(canonical.bundles);
    sort_by_id(canonical.overrides);
    canonical.metadata.plumewise_version = std::string(kVersion);
    return canonical;
}

RenderedLock ProjectLock::render() const {
    RenderedLock rendered{.records = saved_form(), .text = {}};
    // The text is made from the normalised records beside it, not from this lock; save relies on
    // the two belonging together.
    rendered.text = rendered.records.serialize();
    return rendered;
}

void ProjectLock::save(const std::filesystem::path& path) const { save(path, nullptr); }

// `rendered` may be null or out of date. Its text is used only when its records equal those to be
// saved; otherwise the lock is serialized afresh, so an old rendering costs time but never reaches
// the file.
void ProjectLock::save(const std::filesystem::path& path, const RenderedLock* rendered) const {
    // Records already in saved form are compared as they are, without a sorted copy.
    if (rendered != nullptr && in_saved_form(*this) && rendered->records == *this) {
        write_lock_file(path, [&] { return rendered->text; });
        return;
    }
    const ProjectLock canonical = saved_form();
    // Equal records have equal text: the one rendered already serves.
    if (rendered != nullptr && rendered->records == canonical) {
        write_lock_file(path, [&] { return rendered->text; });
        return;
    }
    // Serializing inside the call lets write_lock_file report a failure as a file error before it
    // touches the file.
    write_lock_file(path, [&] { return canonical.serialize(); });
}

bool ProjectLock::is_bundle_member(std::string_view skill_id) const {
    const auto lists_member = [&](const ProjectLockedBundleEntry& bundle) {
        return std::any_of(bundle.members.begin(), bundle.members.end(),
                           [&](const ProjectLockedBundleMember& member) { return member.id == skill_id; });
    };
    // An id that appears only among the personal overrides counts as a member too.
    return std::any_of(bundles.begin(), bundles.end(), lists_member) ||
           std::any_of(overrides.begin(), overrides.end(),
                       [&](const ProjectLockedPersonalOverride& entry) { return entry.id == skill_id; });
}

}  // namespace plumewise::core::lock
