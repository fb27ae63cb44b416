/*
 * Compares an installed bundle with a new release and lists the differences as short text entries,
 * plus the members left alone. With a and b installed and a release of b and c, the changes are
 * "add c" and "remove a", and b is retained if its digest and policy still match. The retained
 * list is derived from the entries' text, so their wording and the id lookup belong together.
 */
#include "plumewise/core/bundles/bundle_update_changes.hpp"

#include <algorithm>
#include <set>

#include "plumewise/core/bundles/bundle_archive.hpp"

namespace plumewise::core::bundles {

namespace {

const lock::ProjectLockedBundleMember* installed_member(const lock::ProjectLockedBundleEntry& installed,
                                                        const std::string& id) {
    const auto found = std::find_if(installed.members.begin(), installed.members.end(),
                                    [&](const lock::ProjectLockedBundleMember& member) { return member.id == id; });
    return found == installed.members.end() ? nullptr : &*found;
}

/// The member id a change entry names: its last word.
std::string changed_id(const std::string& entry) { return entry.substr(entry.rfind(' ') + 1); }

}  // namespace

BundleUpdateChanges collect_bundle_update_changes(const lock::ProjectLockedBundleEntry& installed,
                                                  const BundleMembers& release) {
    std::set<std::string> old_ids;
    for (const lock::ProjectLockedBundleMember& member : installed.members) old_ids.insert(member.id);

    BundleUpdateChanges result;
    for (const auto& [id, member] : release) {
        // The branches exclude one another: a member whose contents and policy both differ is
        // listed once, as "replace".
        const lock::ProjectLockedBundleMember* before = installed_member(installed, id);
        if (before == nullptr) {
            result.changes.push_back("add " + id);
        } else if (!digest_matches_with_legacy(member.digests, before->digest)) {
            result.changes.push_back("replace " + id);
        } else if (before->overridable != member.overridable) {
            result.changes.push_back("change policy " + id);
        }
    }
    for (const std::string& id : old_ids) {
        if (!release.contains(id)) result.changes.push_back("remove " + id);
    }
    // Sorting the text groups entries by verb and then by id, whatever order the two loops added
    // them in.
    std::sort(result.changes.begin(), result.changes.end());

    std::set<std::string> changed;
    // The id is cut out after the last space, so "change policy lint" gives "lint". A new kind of
    // entry must also end with the id, and ids must hold no space.
    for (const std::string& entry : result.changes) changed.insert(changed_id(entry));
    for (const lock::ProjectLockedBundleMember& member : installed.members) {
        if (!changed.contains(member.id)) result.retained.push_back(member.id);
    }
    return result;
}

}  // namespace plumewise::core::bundles
