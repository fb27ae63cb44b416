/*
 * Holds one plain options struct per `bundle` command, along with the readers that fill them. The
 * structs are the whole interface between parsing and execution, so a command body can be called
 * directly with a hand-built struct. Their equality is member by member, and shared_ptr compares
 * addresses: two structs match only if they share the same context object, not merely an equal
 * one.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands/common/command_input.hpp"

namespace plumewise::cli::bundle {

/// `bundle build`; it needs no command context.
struct BundleBuildOptions {
    // A path given here is handed to the build as the output location unchanged.
    std::optional<std::filesystem::path> output;  ///< absent: the body writes to the project root
    common::GlobalScope scope;

    bool operator==(const BundleBuildOptions&) const = default;
};

/// `bundle add`.
struct BundleAddOptions {
    // Either a local ZIP path or an HTTPS URL, exactly as typed.
    std::string artifact;
    bool offline = false;
    common::LifecycleSwitches lifecycle;
    common::GlobalScope scope;
    std::shared_ptr<context::CliContext> context;

    bool operator==(const BundleAddOptions&) const = default;
};

/// `bundle list`.
struct BundleListOptions {
    bool json = false;
    // Absent when --format was not given, which keeps that case distinct from an explicit table.
    std::optional<output::OutputFormat> format;
    common::GlobalScope scope;
    std::shared_ptr<context::CliContext> context;

    bool operator==(const BundleListOptions&) const = default;
};

/// `bundle update`; the body judges --check together with --dry-run.
struct BundleUpdateOptions {
    std::string bundle_id;
    // Text for the same reason as the artifact of `bundle add`: a URL is allowed.
    std::string from;
    bool check = false;
    bool offline = false;
    common::LifecycleSwitches lifecycle;
    common::GlobalScope scope;
    std::shared_ptr<context::CliContext> context;

    bool operator==(const BundleUpdateOptions&) const = default;
};

/// `bundle remove`.
struct BundleRemoveOptions {
    std::string bundle_id;
    // Skips the confirmation, and is required for a real removal when output is JSON or for a
    // machine.
    bool force = false;
    common::LifecycleSwitches lifecycle;
    common::GlobalScope scope;
    std::shared_ptr<context::CliContext> context;

    bool operator==(const BundleRemoveOptions&) const = default;
};

/// `bundle override`; the body judges --from together with --reset, and neither.
struct BundleOverrideOptions {
    std::string skill_id;
    // Its presence selects declaring an override; when absent, reset must be true.
    std::optional<std::filesystem::path> from;
    bool reset = false;
    common::LifecycleSwitches lifecycle;
    common::GlobalScope scope;
    // Must be set before the body runs, since the body asks it for the service without a null
    // check.
    std::shared_ptr<context::CliContext> context;

    bool operator==(const BundleOverrideOptions&) const = default;
};

// Each reader is paired with its command body by bind_body in the declarations, so its return type
// must match the body's parameter.
BundleBuildOptions read_bundle_build_options(const common::CommandInput& input);
BundleAddOptions read_bundle_add_options(const common::CommandInput& input);
BundleListOptions read_bundle_list_options(const common::CommandInput& input);
BundleUpdateOptions read_bundle_update_options(const common::CommandInput& input);
BundleRemoveOptions read_bundle_remove_options(const common::CommandInput& input);
BundleOverrideOptions read_bundle_override_options(const common::CommandInput& input);

}  // namespace plumewise::cli::bundle
