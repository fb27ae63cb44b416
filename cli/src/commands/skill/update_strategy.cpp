/*
 * Turns the version, repository and strategy options into the origin a skill is resolved from. The
 * origin passed in is left untouched: a copy is changed and returned, and a skill that does not
 * come from a repository accepts none of these controls. Refusals go through one helper that puts
 * the caller's context in front, so the same rules serve the early option check and the update of
 * a single skill.
 */
#include "commands/skill/update_strategy.hpp"

#include <algorithm>
#include <limits>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::cli::skill {

namespace {

using foundation::semver::Comparator;
using foundation::semver::Op;
using foundation::semver::Version;
using foundation::semver::VersionReq;

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// Never returns, which is what lets parsed() and narrowed() end their catch blocks without a
// value.
[[noreturn]] void refuse(std::string_view context, std::string_view reason) {
    throw json_boundary::CliError::validation(std::string(context) + std::string(reason));
}

// Equal values in both options are accepted; with only one given, that one is the result, and with
// neither it is empty.
std::optional<std::string> repository_alias(const SkillUpdateOptions& options, std::string_view context) {
    if (options.repository && options.source && *options.repository != *options.source) {
        refuse(context, "--source is a deprecated alias of --repository; their values must match when both are provided");
    }
    return options.repository ? options.repository : options.source;
}

VersionReq parsed(std::string_view text, std::string_view failure_prefix, std::string_view context) {
    try {
        return core::model::parse_version_requirement(text);
    } catch (const core::ServiceError& error) {
        refuse(context, std::string(failure_prefix) + error.detail());
    }
}

// Only a full "=1.2.3" counts as a pin: "=1.2" lacks the patch number, and a requirement of two
// comparators fails at the first test.
bool is_exact(const VersionReq& requirement) {
    if (requirement.comparators.size() != 1) return false;
    const Comparator& only = requirement.comparators.front();
    return only.op == Op::Exact && only.minor && only.patch;
}

// Looks for the same comparators, not for an equivalent range: ">=1.4.2, <1.5.0" holds itself, but
// "=1.4.3" does not hold it although it is narrower.
bool holds_all(const VersionReq& requirement, const VersionReq& wanted) {
    const auto& held = requirement.comparators;
    return std::all_of(wanted.comparators.begin(), wanted.comparators.end(), [&](const Comparator& comparator) {
        return std::find(held.begin(), held.end(), comparator) != held.end();
    });
}

/// The requirement narrowed to the versions from the locked one below the next minor ("patch")
/// or major ("minor") version.
VersionReq narrowed(const VersionReq& current, std::string_view locked_version, const std::string& strategy,
                    std::string_view context) {
    Version locked;
    try {
        locked = Version::parse(locked_version);
    } catch (const foundation::semver::SemverError& error) {
        refuse(context, std::string("Locked version is not valid semantic version: ") + error.what());
    }
    // For a locked 1.4.2, "patch" gives the bound 1.5.0 and "minor" gives 2.0.0. The largest
    // number is refused first, because adding one would wrap to 0 and put the bound below the
    // locked version.
    std::string bound;
    if (strategy == "patch") {
        if (locked.minor == kLargest) {
            refuse(context, "Cannot calculate patch update boundary after " + std::string(locked_version));
        }
        bound = std::to_string(locked.major) + "." + std::to_string(locked.minor + 1) + ".0";
    } else {
        if (locked.major == kLargest) {
            refuse(context, "Cannot calculate minor update boundary after " + std::string(locked_version));
        }
        bound = std::to_string(locked.major + 1) + ".0.0";
    }
    const std::string window = ">=" + locked.to_string() + ", <" + bound;
    // A requirement that already holds this window is kept, so that a repeated update settles.
    if (holds_all(current, parsed(window, "Invalid update constraint: ", context))) return current;
    // The window is added to the existing requirement, so limits set earlier still apply. "*"
    // limits nothing and is dropped: with 1.4.2 locked and "patch", it becomes just ">=1.4.2,
    // <1.5.0".
    const std::string printed = current.to_string();
    return parsed((printed == "*" ? "" : printed + ", ") + window, "Invalid update constraint: ", context);
}

}  // namespace

// Only reports; the pin itself is kept by resolve_update_strategy, which uses the same is_exact
// test. The null and empty tests must stay ahead of is_exact, which dereferences the version.
std::optional<std::string> strategy_pin_notice(const core::model::Origin& origin, const std::string& id,
                                               const SkillUpdateOptions& options) {
    const auto* repository = origin.get_if<core::model::RepositoryOrigin>();
    if (!options.strategy_given || options.to_version || repository == nullptr || !repository->version ||
        !is_exact(*repository->version)) {
        return std::nullopt;
    }
    return id + " is pinned to " + repository->version->to_string() +
           " in skill-project.toml, which --strategy does not move; run `plumewise skill update " + id +
           " --to-version <version>` to move it";
}

std::optional<std::string> check_source_repository_alias(const SkillUpdateOptions& options) {
    // The context is empty because this check concerns the options alone, before a skill is known.
    return repository_alias(options, "");
}

core::model::Origin resolve_update_strategy(const core::model::Origin& origin, std::string_view locked_version,
                                     const SkillUpdateOptions& options, std::string_view refusal_context) {
    const std::optional<std::string> repository = repository_alias(options, refusal_context);
    const auto* from_repository = origin.get_if<core::model::RepositoryOrigin>();
    if (from_repository == nullptr) {
        // Without any of these controls, a skill of another origin passes through unchanged, so an
        // update of all skills can include it.
        if (options.to_version || repository || options.strategy_given) {
            refuse(refusal_context, "version, repository, and strategy controls only apply to repository-origin skills");
        }
        return origin;
    }
    core::model::RepositoryOrigin updated = *from_repository;
    // Applied before the version is decided, so a new repository combines with --to-version as
    // well as with a strategy.
    if (repository) updated.repo = *repository;
    if (options.to_version) {
        updated.version = parsed(*options.to_version, "Invalid --to-version: ", refusal_context);
        return updated;
    }
    if (options.strategy_given) {
        // An absent requirement counts as any version for narrowing, but stays absent in the
        // result when the strategy keeps it.
        const VersionReq current = updated.version.value_or(VersionReq::any());
        // "latest", "major" and exact pins leave the requirement alone, so a locked version that
        // is not semantic matters only for "patch" and "minor", which have to calculate from it.
        const bool keeps = is_exact(current) || options.strategy == "latest" || options.strategy == "major";
        if (!keeps) updated.version = narrowed(current, locked_version, options.strategy, refusal_context);
    }
    return updated;
}

}  // namespace plumewise::cli::skill
