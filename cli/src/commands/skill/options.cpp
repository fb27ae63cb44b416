#include "commands/skill/options.hpp"

#include <stdexcept>


namespace plumewise::cli::skill {

SkillAddOptions read_skill_add_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return SkillAddOptions{.source = arg_text_or_empty(args, "source"),
                           .source_type = arg_text(args, "source-type"),
                           .repository = arg_text(args, "repository"),
                           .branch = arg_text(args, "branch"),
                           .tag = arg_text(args, "tag"),
                           .group = arg_text(args, "group"),
                           .force = arg_flag(args, "force"),
                           .editable = arg_flag(args, "editable"),
                           .recursive = arg_flag(args, "recursive"),
                           .offline = arg_flag(args, "offline"),
                           .lifecycle = read_lifecycle_switches(args),
                           .scope = read_global_scope(input.invocation),
                           .context = input.context};
}

SkillUpdateOptions read_skill_update_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return SkillUpdateOptions{.skill_id = arg_text(args, "skill-id"),
                              .to_version = arg_text(args, "to-version"),
                              .source = arg_text(args, "source"),
                              .repository = arg_text(args, "repository"),
                              .strategy = arg_text_or(args, "strategy", "latest"),
                              .strategy_given = args.contains("strategy"),
                              .check = arg_flag(args, "check"),
                              .offline = arg_flag(args, "offline"),
                              .lifecycle = read_lifecycle_switches(args),
                              .scope = read_global_scope(input.invocation),
                              .context = input.context};
}

SkillRemoveOptions read_skill_remove_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return SkillRemoveOptions{.skill_ids = arg_text_items(args, "skill-ids"),
                              .force = arg_flag(args, "force"),
                              .lifecycle = read_lifecycle_switches(args),
                              .scope = read_global_scope(input.invocation),
                              .context = input.context};
}

SkillListOptions read_skill_list_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return SkillListOptions{.only = arg_text_list(args, "only"),
                            .without = arg_text_list(args, "without"),
                            .json = arg_flag(args, "json"),
                            .details = arg_flag(args, "details"),
                            .check = arg_flag(args, "check"),
                            .format = arg_output_format(args, "format"),
                            .scope = read_global_scope(input.invocation),
                            .context = input.context};
}

SkillReadOptions read_skill_read_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    if (!args.contains("skill-id")) throw std::logic_error("fw bug: missing required skill-id");
    return SkillReadOptions{.skill_id = required_text(args, "skill-id", "fw bug: skill-id wrong type"),
                            .meta = arg_flag(args, "meta"),
                            .tree = arg_flag(args, "tree"),
                            .json = arg_flag(args, "json"),
                            .locked = arg_flag(args, "locked"),
                            .format = arg_output_format(args, "format"),
                            .scope = read_global_scope(input.invocation),
                            .context = input.context};
}

SkillSearchOptions read_skill_search_options(const CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    const std::optional<std::int64_t> limit = arg_integer(args, "limit");
    return SkillSearchOptions{.query = required_text(args, "query", "fw bug: missing query"),
                              .repository = arg_text(args, "repository"),
                              .format = arg_text(args, "format"),
                              .embedding = arg_text(args, "embedding"),
                              .content = arg_text(args, "content"),
                              .limit = !limit ? 10 : *limit <= 0 ? 0 : static_cast<std::uint64_t>(*limit),
                              .local = arg_flag(args, "local"),
                              .remote = arg_flag(args, "remote"),
                              .json = arg_flag(args, "json"),
                              .paths = arg_flag(args, "paths"),
                              .scope = read_global_scope(input.invocation),
                              .context = input.context};
}

}  // namespace plumewise::cli::skill
