/*
 * Turns parsed command-line input into the typed options of each `bundle` command. The readers
 * only collect values and judge no combination: conflicting switches travel on unchanged to the
 * command bodies, which reject them. The initializers name their fields, and C++ requires them in
 * the order the structs declare, so moving a field in the header means moving it here.
 */
#include "commands/bundle/options.hpp"


namespace plumewise::cli::bundle {

// The input's context is left out, as this options struct has no place for it.
BundleBuildOptions read_bundle_build_options(const common::CommandInput& input) {
    return BundleBuildOptions{.output = common::arg_path(input.args, "output"), .scope = common::read_global_scope(input.invocation)};
}

// The artifact is carried as plain text, not as a path, because it may be an HTTPS URL.
BundleAddOptions read_bundle_add_options(const common::CommandInput& input) {
    return BundleAddOptions{.artifact = common::arg_text_or_empty(input.args, "artifact"),
                            .offline = common::arg_flag(input.args, "offline"),
                            .lifecycle = common::read_lifecycle_switches(input.args),
                            .scope = common::read_global_scope(input.invocation),
                            .context = input.context};
}

// The json flag and the format stay apart here; bundle_list_command resolves them together.
BundleListOptions read_bundle_list_options(const common::CommandInput& input) {
    return BundleListOptions{.json = common::arg_flag(input.args, "json"),
                             .format = common::arg_output_format(input.args, "format"),
                             .scope = common::read_global_scope(input.invocation),
                             .context = input.context};
}

// The check flag is read next to the lifecycle switches, so the body sees both --check and
// --dry-run as given.
BundleUpdateOptions read_bundle_update_options(const common::CommandInput& input) {
    return BundleUpdateOptions{.bundle_id = common::arg_text_or_empty(input.args, "bundle-id"),
                               .from = common::arg_text_or_empty(input.args, "from"),
                               .check = common::arg_flag(input.args, "check"),
                               .offline = common::arg_flag(input.args, "offline"),
                               .lifecycle = common::read_lifecycle_switches(input.args),
                               .scope = common::read_global_scope(input.invocation),
                               .context = input.context};
}

// The force flag is passed on as given; whether it is needed depends on the JSON and dry-run
// switches, which the body weighs.
BundleRemoveOptions read_bundle_remove_options(const common::CommandInput& input) {
    return BundleRemoveOptions{.bundle_id = common::arg_text_or_empty(input.args, "bundle-id"),
                               .force = common::arg_flag(input.args, "force"),
                               .lifecycle = common::read_lifecycle_switches(input.args),
                               .scope = common::read_global_scope(input.invocation),
                               .context = input.context};
}

// Unlike the other text arguments, skill-id goes through required_text with a message saying the
// framework supplies it, so its absence counts as a broken declaration and not as a user's
// mistake.
BundleOverrideOptions read_bundle_override_options(const common::CommandInput& input) {
    return BundleOverrideOptions{
        .skill_id = common::required_text(input.args, "skill-id", "required skill-id is supplied by command framework"),
        .from = common::arg_path(input.args, "from"),
        .reset = common::arg_flag(input.args, "reset"),
        .lifecycle = common::read_lifecycle_switches(input.args),
        .scope = common::read_global_scope(input.invocation),
        .context = input.context};
}

}  // namespace plumewise::cli::bundle
