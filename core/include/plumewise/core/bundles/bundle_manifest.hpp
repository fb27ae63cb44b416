#pragma once

// The manifest at the root of a bundle archive: the `[bundle]` table (format, identity, member
// policies) and the `[dependencies]` of the members, and the checks every such manifest passes.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/toml/value.hpp"

namespace plumewise::core::bundles {

/// The format id of a bundle manifest; also the first field of every release digest.
inline constexpr std::string_view kBundleFormat = "plumewise-bundle-v1";

struct BundleMemberPolicy {
    bool overridable = false;  ///< false: required as packaged

    friend bool operator==(const BundleMemberPolicy&, const BundleMemberPolicy&) = default;
};

/// The `[bundle]` table. Ids stay texts as written; the checks prove they are skill ids.
struct BundleDescriptor {
    std::string format;
    std::string id;
    std::string version;
    std::map<std::string, BundleMemberPolicy> members;  ///< by member id, in byte order

    friend bool operator==(const BundleDescriptor&, const BundleDescriptor&) = default;
};

using BundleDependencies = std::map<std::string, manifest::DependencySpec>;

struct BundleProject {
    BundleDescriptor bundle;
    BundleDependencies dependencies;

    friend bool operator==(const BundleProject&, const BundleProject&) = default;
};

/// Reads a bundle `skill-project.toml` from its raw bytes and runs `check_bundle_format` on it.
/// Throws ServiceError Validation: "Bundle skill-project.toml is not UTF-8: ...", "Invalid bundle
/// skill-project.toml: ..." (syntax, missing, duplicate or mistyped keys), the no-`[bundle]` text,
/// or a failure of the checks.
BundleProject parse_bundle_project(std::string_view bytes);

/// The checks in their order: format id, bundle id, SemVer version, at least one member, then
/// per member in byte order its id and its `[dependencies]` entry. Throws ServiceError Validation.
void check_bundle_format(const BundleDescriptor& bundle, const BundleDependencies& dependencies);

/// The `[bundle]` table for writing: `format`, `id`, `version`, then one table per member.
toml::Table bundle_descriptor_table(const BundleDescriptor& bundle);

/// What is wrong with `bytes` as UTF-8 ("invalid UTF-8 sequence at byte 12"), or none.
std::optional<std::string> utf8_problem(std::string_view bytes);

}  // namespace plumewise::core::bundles
