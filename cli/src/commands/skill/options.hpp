#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/common/command_input.hpp"

namespace plumewise::cli::skill {

/// `skill add`. The body judges the combinations (--branch with --tag, --editable and
/// --recursive outside local folders, --global with --skills-dir, ...).
struct SkillAddOptions {
    std::string source;
    std::optional<std::string> source_type;
    std::optional<std::string> repository;
    std::optional<std::string> branch;
    std::optional<std::string> tag;
    std::optional<std::string> group;
    bool force = false;
    bool editable = false;
    bool recursive = false;
    bool offline = false;
    common::LifecycleSwitches lifecycle;
    common::GlobalScope scope;
    std::shared_ptr<context::CliContext> context;

    bool operator==(const SkillAddOptions&) const = default;
};

/// `skill update`.
struct SkillUpdateOptions {
    std::optional<std::string> skill_id;
    std::optional<std::string> to_version;
    std::optional<std::string> source;  ///< the deprecated spelling of --repository
    std::optional<std::string> repository;
    std::string strategy = "latest";
    bool strategy_given = false;  ///< --strategy was on the command line, even as "latest"
    bool check = false;  ///< the body refuses it together with --dry-run
    bool offline = false;
    common::LifecycleSwitches lifecycle;
    common::GlobalScope scope;
    std::shared_ptr<context::CliContext> context;

    bool operator==(const SkillUpdateOptions&) const = default;
};

/// `skill remove`; an empty identifier list reaches the body, which refuses it.
struct SkillRemoveOptions {
    std::vector<std::string> skill_ids;
    bool force = false;
    common::LifecycleSwitches lifecycle;
    common::GlobalScope scope;
    std::shared_ptr<context::CliContext> context;

    bool operator==(const SkillRemoveOptions&) const = default;
};

/// `skill list`.
struct SkillListOptions {
    std::optional<std::vector<std::string>> only;  ///< absent when not given, never empty
    std::optional<std::vector<std::string>> without;
    bool json = false;
    bool details = false;
    bool check = false;
    std::optional<output::OutputFormat> format;
    common::GlobalScope scope;
    std::shared_ptr<context::CliContext> context;

    bool operator==(const SkillListOptions&) const = default;
};

/// `skill read`.
struct SkillReadOptions {
    std::string skill_id;
    bool meta = false;
    bool tree = false;
    bool json = false;
    bool locked = false;
    std::optional<output::OutputFormat> format;
    common::GlobalScope scope;
    std::shared_ptr<context::CliContext> context;

    bool operator==(const SkillReadOptions&) const = default;
};

/// `skill search`; the texts are passed on as given, the body interprets them.
struct SkillSearchOptions {
    std::string query;
    std::optional<std::string> repository;
    std::optional<std::string> format;
    std::optional<std::string> embedding;
    std::optional<std::string> content;
    std::uint64_t limit = 10;
    bool local = false;
    bool remote = false;
    bool json = false;
    bool paths = false;
    common::GlobalScope scope;
    std::shared_ptr<context::CliContext> context;

    bool operator==(const SkillSearchOptions&) const = default;
};

SkillAddOptions read_skill_add_options(const common::CommandInput& input);
SkillUpdateOptions read_skill_update_options(const common::CommandInput& input);
SkillRemoveOptions read_skill_remove_options(const common::CommandInput& input);
SkillListOptions read_skill_list_options(const common::CommandInput& input);
SkillReadOptions read_skill_read_options(const common::CommandInput& input);
SkillSearchOptions read_skill_search_options(const common::CommandInput& input);

}  // namespace plumewise::cli::skill
