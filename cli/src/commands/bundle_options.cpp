/*
 * Turns the validated arguments of each bundle command into a plain options record for its body. A
 * command's own flags and texts come from the arguments, while the skills directory and global
 * scope come from the invocation. The readers copy values without judging them, so clashing flags
 * arrive together and the body has to refuse them.
 */
#include "plumewise/cli/commands/bundle_options.hpp"

#include "plumewise/cli/output/arg_access.hpp"

namespace plumewise::cli {

// A missing output stays absent here; bundle_build_command puts the project folder in its place.
// Unlike the other readers, this one passes on no context.
BundleBuildOptions read_bundle_build_options(const CommandInput& input) {
    return BundleBuildOptions{.output = arg_path(input.args, "output"),
                              .skills_dir = global_skills_dir(input.invocation),
                              .global = global_scope_option(input.invocation)};
}

// An artifact that was not given becomes an empty text instead of an error, so whoever uses the
// record has to treat empty as absent.
BundleAddOptions read_bundle_add_options(const CommandInput& input) {
    const framework::ValidatedArgs& args = input.args;
    return BundleAddOptions{.artifact = arg_text_or_empty(args, "artifact"),
                            .reindex = arg_flag(args, "reindex"),
                            .no_reindex = arg_flag(args, "no-reindex"),
                            .offline = arg_flag(args, "offline"),
                            .dry_run = arg_flag(args, "dry-run"),
                            .json = arg_flag(args, "json"),
                            .skills_dir = global_skills_dir(input.invocation),
                            .global = global_scope_option(input.invocation),
                            .context = input.context};
}

// The json flag and the format are kept as two separate fields. Which one wins when both are given
// is not decided here.
BundleListOptions read_bundle_list_options(const CommandInput& input) {
    return BundleListOptions{.skills_dir = global_skills_dir(input.invocation),
                             .json = arg_flag(input.args, "json"),
                             .format = arg_output_format(input.args, "format"),
                             .global = global_scope_option(input.invocation),
                             .context = input.context};
}

// Both texts fall back to empty when missing. With --check --dry-run, check and dry_run are both
// true in the record; the reader does not pick one.
BundleUpdateOptions read_bundle_update_options(const CommandInput& input) {
    const framework::ValidatedArgs& args = input.args;
    return BundleUpdateOptions{.bundle_id = arg_text_or_empty(args, "bundle-id"),
                               .from = arg_text_or_empty(args, "from"),
                               .check = arg_flag(args, "check"),
                               .dry_run = arg_flag(args, "dry-run"),
                               .json = arg_flag(args, "json"),
                               .reindex = arg_flag(args, "reindex"),
                               .no_reindex = arg_flag(args, "no-reindex"),
                               .offline = arg_flag(args, "offline"),
                               .skills_dir = global_skills_dir(input.invocation),
                               .global = global_scope_option(input.invocation),
                               .context = input.context};
}

// There is no offline field here, unlike the add and update records, so code shared between these
// commands cannot count on one.
BundleRemoveOptions read_bundle_remove_options(const CommandInput& input) {
    const framework::ValidatedArgs& args = input.args;
    return BundleRemoveOptions{.bundle_id = arg_text_or_empty(args, "bundle-id"),
                               .force = arg_flag(args, "force"),
                               .reindex = arg_flag(args, "reindex"),
                               .no_reindex = arg_flag(args, "no-reindex"),
                               .dry_run = arg_flag(args, "dry-run"),
                               .json = arg_flag(args, "json"),
                               .skills_dir = global_skills_dir(input.invocation),
                               .global = global_scope_option(input.invocation),
                               .context = input.context};
}

// The skill id goes through required_text, whose last argument states the precondition: the
// command framework has already insisted on it. The source is read as a path, where the update
// reader takes its own as text. Both from and reset can be set in one record.
BundleOverrideOptions read_bundle_override_options(const CommandInput& input) {
    const framework::ValidatedArgs& args = input.args;
    return BundleOverrideOptions{
        .skill_id = required_text(args, "skill-id", "required skill-id is supplied by command framework"),
        .from = arg_path(args, "from"),
        .reset = arg_flag(args, "reset"),
        .reindex = arg_flag(args, "reindex"),
        .no_reindex = arg_flag(args, "no-reindex"),
        .dry_run = arg_flag(args, "dry-run"),
        .json = arg_flag(args, "json"),
        .skills_dir = global_skills_dir(input.invocation),
        .global = global_scope_option(input.invocation),
        .context = input.context};
}

}  // namespace plumewise::cli
