/*
 * Turns the parsed arguments of the six `skill` commands into the plain option structs their
 * bodies take. Each reader is a pure mapping: named arguments come from the validated arguments,
 * the scope from the invocation, and the context pointer is shared into the result. Conflicts
 * between options are not judged here but left to the bodies, so a reader throws only where a
 * required argument is absent or of the wrong type. The initializers name their fields and must
 * follow the order of declaration in the structs, or the code does not compile.
 */
#include "commands/skill/options.hpp"

#include <stdexcept>


namespace plumewise::cli::skill {

// The source falls back to an empty text instead of failing here, while the other texts stay
// optional so that the body can tell "not given" from a value.
SkillAddOptions read_skill_add_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return SkillAddOptions{.source = common::arg_text_or_empty(args, "source"),
                           .source_type = common::arg_text(args, "source-type"),
                           .repository = common::arg_text(args, "repository"),
                           .branch = common::arg_text(args, "branch"),
                           .tag = common::arg_text(args, "tag"),
                           .group = common::arg_text(args, "group"),
                           .force = common::arg_flag(args, "force"),
                           .editable = common::arg_flag(args, "editable"),
                           .recursive = common::arg_flag(args, "recursive"),
                           .offline = common::arg_flag(args, "offline"),
                           .lifecycle = common::read_lifecycle_switches(args),
                           .scope = common::read_global_scope(input.invocation),
                           .context = input.context};
}

SkillUpdateOptions read_skill_update_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    // The default makes `strategy` read "latest" whether or not the option was used, so
    // `strategy_given` is taken from the arguments separately. With "--strategy latest" the pair
    // is "latest" and true; without the option it is "latest" and false.
    return SkillUpdateOptions{.skill_id = common::arg_text(args, "skill-id"),
                              .to_version = common::arg_text(args, "to-version"),
                              .source = common::arg_text(args, "source"),
                              .repository = common::arg_text(args, "repository"),
                              .strategy = common::arg_text_or(args, "strategy", "latest"),
                              .strategy_given = args.contains("strategy"),
                              .check = common::arg_flag(args, "check"),
                              .offline = common::arg_flag(args, "offline"),
                              .lifecycle = common::read_lifecycle_switches(args),
                              .scope = common::read_global_scope(input.invocation),
                              .context = input.context};
}

SkillRemoveOptions read_skill_remove_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    // The identifiers are a plain list, so none given and an empty list look the same to the body.
    return SkillRemoveOptions{.skill_ids = common::arg_text_items(args, "skill-ids"),
                              .force = common::arg_flag(args, "force"),
                              .lifecycle = common::read_lifecycle_switches(args),
                              .scope = common::read_global_scope(input.invocation),
                              .context = input.context};
}

SkillListOptions read_skill_list_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    // Both filters keep their absence apart from a list, because the body refuses the pair by
    // testing whether each one is present.
    return SkillListOptions{.only = common::arg_text_list(args, "only"),
                            .without = common::arg_text_list(args, "without"),
                            .json = common::arg_flag(args, "json"),
                            .details = common::arg_flag(args, "details"),
                            .check = common::arg_flag(args, "check"),
                            .format = common::arg_output_format(args, "format"),
                            .scope = common::read_global_scope(input.invocation),
                            .context = input.context};
}

SkillReadOptions read_skill_read_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    // Tested ahead of required_text so that a missing identifier and one of the wrong type give
    // different messages. It is a logic_error because the argument check should have refused the
    // call before this point; it marks a mistake in the program, not in the user's input.
    if (!args.contains("skill-id")) throw std::logic_error("fw bug: missing required skill-id");
    return SkillReadOptions{.skill_id = common::required_text(args, "skill-id", "fw bug: skill-id wrong type"),
                            .meta = common::arg_flag(args, "meta"),
                            .tree = common::arg_flag(args, "tree"),
                            .json = common::arg_flag(args, "json"),
                            .locked = common::arg_flag(args, "locked"),
                            .format = common::arg_output_format(args, "format"),
                            .scope = common::read_global_scope(input.invocation),
                            .context = input.context};
}

SkillSearchOptions read_skill_search_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    const std::optional<std::int64_t> limit = common::arg_integer(args, "limit");
    // The format stays plain text here, unlike in `skill list` and `skill read`, where it is
    // already an output format. The limit is 10 when absent, 0 for zero or a negative number, and
    // otherwise the number itself: 25 stays 25 and -3 becomes 0. The sign must be tested before
    // the cast, which would turn -1 into the largest 64-bit value.
    return SkillSearchOptions{.query = common::required_text(args, "query", "fw bug: missing query"),
                              .repository = common::arg_text(args, "repository"),
                              .format = common::arg_text(args, "format"),
                              .embedding = common::arg_text(args, "embedding"),
                              .content = common::arg_text(args, "content"),
                              .limit = !limit ? 10 : *limit <= 0 ? 0 : static_cast<std::uint64_t>(*limit),
                              .local = common::arg_flag(args, "local"),
                              .remote = common::arg_flag(args, "remote"),
                              .json = common::arg_flag(args, "json"),
                              .paths = common::arg_flag(args, "paths"),
                              .scope = common::read_global_scope(input.invocation),
                              .context = input.context};
}

}  // namespace plumewise::cli::skill
