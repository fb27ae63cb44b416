/*
 * Turns the text of a bundle's skill-project.toml into a BundleProject, and a descriptor back into
 * a TOML table. parse_bundle_project runs in stages, each relying on the one before: UTF-8 check,
 * TOML parse, presence of [bundle], field reading, then check_bundle_format for the rules that
 * span several fields. Read errors on the way are turned into Validation errors.
 */
#include "plumewise/core/bundles/bundle_manifest.hpp"

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/semver/semver.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::bundles {

namespace {

constexpr std::string_view kNoBundleMessage =
    "skill-project.toml has no [bundle] declaration. Add [bundle] with format, id, version, and at least one "
    "[bundle.members.<skill-id>] entry; run `plumewise bundle build --help` for an example.";

BundleMemberPolicy read_member_policy(const toml::Node& node) {
    BundleMemberPolicy policy;
    toml::RecordReader record(node, "struct BundleMemberPolicy");
    record.optional("overridable", policy.overridable);
    record.read();
    return policy;
}

// Members are optional to the reader, so a [bundle] without them gets through here and is refused
// by check_bundle_format with its own message.
BundleDescriptor read_descriptor(const toml::Node& node) {
    BundleDescriptor bundle;
    toml::RecordReader record(node, "struct BundleDescriptor");
    record.required("format", bundle.format);
    record.required("id", bundle.id);
    record.required("version", bundle.version);
    record.optional("members", bundle.members, toml::map_of(read_member_policy));
    record.read();
    return bundle;
}

// A missing [dependencies] also passes the reader, but not the later check: a bundle needs at
// least one member, and each member must be named in [dependencies].
BundleProject read_bundle_project(const ::toml::table& document) {
    BundleProject project;
    toml::RecordReader record(toml::Node(document), "struct BundleProject");
    record.required("bundle", project.bundle, read_descriptor);
    record.optional("dependencies", project.dependencies, toml::map_of(manifest::read_dependency_spec));
    record.read();
    return project;
}

/// The result of `call`; a read error it throws goes on as invalid input.
template <typename Call>
auto read_as_invalid(Call call) {
    return toml::read_error_as(ServiceError::Kind::Validation, "Invalid bundle skill-project.toml: ", call);
}

}  // namespace

// The loop has no step of its own, because next_code_point moves `at` past each sequence it
// accepts. Offsets count from 0, so with "ab" in front the third call starts at 2. Empty input has
// no problem to report.
std::optional<std::string> utf8_problem(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        if (!foundation::text::next_code_point(bytes, at)) return "invalid UTF-8 sequence at byte " + std::to_string(at);
    }
    return std::nullopt;
}

BundleProject parse_bundle_project(std::string_view bytes) {
    if (const std::optional<std::string> problem = utf8_problem(bytes)) {
        throw ServiceError::validation("Bundle skill-project.toml is not UTF-8: " + *problem);
    }
    const ::toml::table document = read_as_invalid([&] { return toml::parse_toml(bytes); });
    // Asked before the record is read, so that a manifest without [bundle] gets the message
    // explaining how to add one, not a reader error about a missing key.
    if (!document.contains("bundle")) throw ServiceError::validation(std::string(kNoBundleMessage));
    BundleProject project = read_as_invalid([&] { return read_bundle_project(document); });
    check_bundle_format(project.bundle, project.dependencies);
    return project;
}

void check_bundle_format(const BundleDescriptor& bundle, const BundleDependencies& dependencies) {
    if (bundle.format != kBundleFormat) {
        throw ServiceError::validation("Archive is not a supported Plumewise bundle (expected format '" +
                                       std::string(kBundleFormat) + "')");
    }
    model::validate_skill_id(bundle.id);
    try {
        // Parsed only to see whether it throws; the descriptor keeps the version text as it was
        // written.
        foundation::semver::Version::parse(bundle.version);
    } catch (const foundation::semver::SemverError& error) {
        throw ServiceError::validation("Bundle version '" + bundle.version + "' is not valid SemVer: " + error.what());
    }
    if (bundle.members.empty()) throw ServiceError::validation("Bundle must declare at least one member");
    // The rule runs one way: with members {a} and dependencies {a, b} the bundle passes, while
    // members {a, b} and dependencies {a} stop at b.
    for (const auto& member : bundle.members) {
        model::validate_skill_id(member.first);
        if (!dependencies.contains(member.first)) {
            throw ServiceError::validation("Bundle member '" + member.first + "' is not declared in [dependencies]");
        }
    }
}

toml::Table bundle_descriptor_table(const BundleDescriptor& bundle) {
    toml::Table table;
    table.set("format", bundle.format);
    table.set("id", bundle.id);
    table.set("version", bundle.version);
    // `members` refers into `table`, so the entries added below are part of the returned value.
    // The overridable flag is written even when false, although reading treats it as optional.
    toml::Table& members = table.child_table("members");
    for (const auto& [id, policy] : bundle.members) members.child_table(id).set("overridable", policy.overridable);
    return table;
}

}  // namespace plumewise::core::bundles
