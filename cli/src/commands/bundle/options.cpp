#include "commands/bundle/options.hpp"


namespace plumewise::cli::bundle {

BundleBuildOptions read_bundle_build_options(const CommandInput& input) {
    return BundleBuildOptions{.output = arg_path(input.args, "output"), .scope = read_global_scope(input.invocation)};
}

BundleAddOptions read_bundle_add_options(const CommandInput& input) {
    return BundleAddOptions{.artifact = arg_text_or_empty(input.args, "artifact"),
                            .offline = arg_flag(input.args, "offline"),
                            .lifecycle = read_lifecycle_switches(input.args),
                            .scope = read_global_scope(input.invocation),
                            .context = input.context};
}

BundleListOptions read_bundle_list_options(const CommandInput& input) {
    return BundleListOptions{.json = arg_flag(input.args, "json"),
                             .format = arg_output_format(input.args, "format"),
                             .scope = read_global_scope(input.invocation),
                             .context = input.context};
}

BundleUpdateOptions read_bundle_update_options(const CommandInput& input) {
    return BundleUpdateOptions{.bundle_id = arg_text_or_empty(input.args, "bundle-id"),
                               .from = arg_text_or_empty(input.args, "from"),
                               .check = arg_flag(input.args, "check"),
                               .offline = arg_flag(input.args, "offline"),
                               .lifecycle = read_lifecycle_switches(input.args),
                               .scope = read_global_scope(input.invocation),
                               .context = input.context};
}

BundleRemoveOptions read_bundle_remove_options(const CommandInput& input) {
    return BundleRemoveOptions{.bundle_id = arg_text_or_empty(input.args, "bundle-id"),
                               .force = arg_flag(input.args, "force"),
                               .lifecycle = read_lifecycle_switches(input.args),
                               .scope = read_global_scope(input.invocation),
                               .context = input.context};
}

BundleOverrideOptions read_bundle_override_options(const CommandInput& input) {
    return BundleOverrideOptions{
        .skill_id = required_text(input.args, "skill-id", "required skill-id is supplied by command framework"),
        .from = arg_path(input.args, "from"),
        .reset = arg_flag(input.args, "reset"),
        .lifecycle = read_lifecycle_switches(input.args),
        .scope = read_global_scope(input.invocation),
        .context = input.context};
}

}  // namespace plumewise::cli::bundle
