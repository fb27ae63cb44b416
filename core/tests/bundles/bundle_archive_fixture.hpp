#pragma once

// Real bundle archives for tests, written by the product's own writer from skill folders made
// in a scratch folder.

#include <filesystem>
#include <map>
#include <string>

#include "plumewise/core/bundles/bundle_archive_lock.hpp"
#include "plumewise/core/bundles/bundle_archive_writer.hpp"
#include "plumewise/core/bundles/bundle_manifest.hpp"
#include "plumewise/core/bundles/bundle_members.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::bundles::fixtures {

struct TestMember {
    std::map<std::string, std::string> files;  ///< relative path to content
    bool overridable = false;
};

using TestMembers = std::map<std::string, TestMember>;

/// A bundle manifest declaring `members`, each from a local origin (so no version is checked).
inline std::string test_bundle_manifest(const std::string& id, const std::string& version, const TestMembers& members) {
    std::string text = "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"" + id + "\"\nversion = \"" + version + "\"\n";
    for (const auto& [member, source] : members) {
        text += "\n[bundle.members.\"" + member + "\"]\noverridable = " + (source.overridable ? "true" : "false") + "\n";
    }
    text += "\n[dependencies]\n";
    for (const auto& member : members) {
        text += "\"" + member.first + "\" = { origin = { type = \"local\", path = \"skills/" + member.first + "\" } }\n";
    }
    return text;
}

/// Writes the member folders below `skills`.
inline void write_test_members(const testing::ScratchDir& scratch, const std::filesystem::path& skills,
                               const TestMembers& members) {
    for (const auto& [member, source] : members) {
        std::filesystem::create_directories(scratch.path() / skills / member);
        for (const auto& [relative, content] : source.files) scratch.write(skills / member / relative, content);
    }
}

/// Writes a complete archive at `path` whose lock carries the members' digests of `form`.
inline void write_test_bundle(const std::filesystem::path& path, const std::string& id, const std::string& version,
                              const TestMembers& members, DigestForm form = DigestForm::Current) {
    const testing::ScratchDir scratch;
    write_test_members(scratch, "skills", members);
    const std::string manifest = test_bundle_manifest(id, version, members);
    const BundleProject project = parse_bundle_project(manifest);
    const BundleMembers resolved =
        load_bundle_member_manifests(scratch.path() / "skills", project.bundle, project.dependencies);
    write_bundle_archive(path, manifest, build_bundle_archive_lock(project.bundle, resolved, form), resolved);
}

}  // namespace plumewise::core::bundles::fixtures
