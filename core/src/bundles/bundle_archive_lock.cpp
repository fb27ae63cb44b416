/*
 * Converts a bundle's `skills.lock` between TOML and memory, builds one from loaded members, and
 * computes the release digest that ties id, version and members together. Building a lock goes
 * through the same digest function whether it is for writing or for checking, so a change to that
 * function changes both sides at once.
 */
#include "plumewise/core/bundles/bundle_archive_lock.hpp"


#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"

namespace plumewise::core::bundles {

namespace {

BundleArchiveLockMember read_lock_member(const toml::Node& node) {
    BundleArchiveLockMember member;
    toml::RecordReader record(node, "struct BundleArchiveLockMember");
    record.required("digest", member.digest);
    record.required("overridable", member.overridable);
    record.read();
    return member;
}

}  // namespace

// Compares only members and release digest; the other fields are left to the caller.
bool BundleArchiveLock::matches(const BundleArchiveLock& other) const {
    return members == other.members && release_digest == other.release_digest;
}

// The release digest is taken as written and not recomputed here; it proves nothing until it is
// compared with a rebuilt lock.
BundleArchiveLock parse_bundle_archive_lock(std::string_view text) {
    const ::toml::table document = toml::parse_toml(text);
    BundleArchiveLock lock;
    toml::RecordReader record(toml::Node(document), "struct BundleArchiveLock");
    record.required("format", lock.format);
    record.required("id", lock.id);
    record.required("version", lock.version);
    record.required("release_digest", lock.release_digest);
    record.required("members", lock.members, toml::map_of(read_lock_member));
    record.read();
    return lock;
}

// These keys must stay the same as those the parser requires, or a rendered lock could not be read
// back.
std::string render_bundle_archive_lock(const BundleArchiveLock& lock) {
    toml::Table document;
    document.set("format", lock.format);
    document.set("id", lock.id);
    document.set("version", lock.version);
    document.set("release_digest", lock.release_digest);
    toml::Table& members = document.child_table("members");
    for (const auto& [id, member] : lock.members) {
        toml::Table& entry = members.child_table(id);
        entry.set("digest", member.digest);
        entry.set("overridable", member.overridable);
    }
    return toml::render_document(document);
}

BundleArchiveLock build_bundle_archive_lock(const BundleDescriptor& bundle, const BundleMembers& members,
                                            DigestForm form) {
    BundleArchiveLock lock;
    lock.format = kBundleLockFormat;
    lock.id = bundle.id;
    lock.version = bundle.version;
    for (const auto& [id, member] : members) {
        // One form is used for all members, so the release digest computed below from them belongs
        // to that form too.
        const std::string& digest = form == DigestForm::Current ? member.digests.current : member.digests.legacy;
        lock.members.emplace(id, BundleArchiveLockMember{digest, member.overridable});
    }
    // Must follow the loop, because the digest covers the filled member map.
    lock.release_digest = compute_release_digest(lock.id, lock.version, lock.members);
    return lock;
}

// Length prefixes keep neighbouring fields apart: id `ab` with version `c` hashes differently from
// id `a` with version `bc`. The map supplies members in id order, so insertion order has no
// effect. Changing the field order or the two flag words would change the digest of existing
// releases.
std::string compute_release_digest(std::string_view id, std::string_view version,
                                   const std::map<std::string, BundleArchiveLockMember>& members) {
    foundation::crypto::Sha256 hash;
    hash.update_length_prefixed(kBundleFormat);
    hash.update_length_prefixed(id);
    hash.update_length_prefixed(version);
    for (const auto& [member_id, member] : members) {
        hash.update_length_prefixed(member_id);
        hash.update_length_prefixed(member.digest);
        hash.update_length_prefixed(member.overridable ? "overridable" : "required");
    }
    return foundation::crypto::lower_hex(hash.finish());
}

}  // namespace plumewise::core::bundles
