/*
 * Declares the command line into an AppBuilder from constant tables, one for environment variables
 * and one for command groups, where a group row pairs its help data with the function that
 * declares its commands. Both public overloads end in the same declaring routine and differ in the
 * groups whose commands they ask for and in the release key they pass. Every group heading is
 * declared in both cases, so the top-level help stays complete, while the per-group functions run
 * just for the chosen rows. An exception from the builder passes through to the caller.
 */
#include "main/command_tree.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/analysis/declarations.hpp"
#include "commands/bundle/declarations.hpp"
#include "commands/cache/declarations.hpp"
#include "commands/cli/declarations.hpp"
#include "commands/eval/declarations.hpp"
#include "commands/index/declarations.hpp"
#include "commands/managed/declarations.hpp"
#include "commands/marketplace/declarations.hpp"
#include "commands/mcp/declarations.hpp"
#include "commands/optimization/declarations.hpp"
#include "commands/project/declarations.hpp"
#include "commands/repo/declarations.hpp"
#include "commands/server/declarations.hpp"
#include "commands/skill/declarations.hpp"
#include "plumewise/core/logging/logging.hpp"

namespace plumewise::cli::main {

namespace {

// The four names serve twice, as the category of the group rows and in the list that fixes the
// category order of the help, so a new category has to be added in both places.
constexpr std::string_view kSkillsAndProjects = "Skills and projects";
constexpr std::string_view kSourcesAndDistribution = "Sources and distribution";
constexpr std::string_view kQuality = "Quality";
constexpr std::string_view kOperations = "Operations";

// Holds views and no copies, so the text of a row must outlive the table, as string literals do.
struct EnvVarRow {
    std::string_view name;
    std::string_view description;
};

// In registration order; the help lists them by name.
constexpr std::array<EnvVarRow, 11> kEnvironmentVariables = {{
    {"PLUMEWISE_CACHE_DIR", "Override the shared skill cache directory"},
    {"PLUMEWISE_EMBEDDING_MODEL", "Override the configured embedding model"},
    {"PLUMEWISE_NO_PROGRESS", "Disable progress indicators when set"},
    {"FORCE_COLOR", "Force ANSI color output when supported"},
    {"NO_COLOR", "Disable ANSI color output"},
    {"OPENAI_API_KEY", "API key for semantic search and embeddings"},
    {"OPENAI_BASE_URL", "Override the embedding provider base URL"},
    {"PAT_TOKEN", "Default token for authenticated HTTP registries"},
    {"REGISTRY_INDEX_PATH", "Override the local registry index path"},
    {core::logging::kLogFilterEnvVar, "Override the Plumewise logging filter"},
    {"XDG_CONFIG_HOME", "Override the global configuration directory on Unix"},
}};

using DeclareGroup = void (*)(framework::app::AppBuilder&, const std::shared_ptr<context::CliContext>&);

// One row for each top-level command word. The path is compared with the first argument exactly as
// typed.
struct GroupRow {
    std::string_view path;
    std::string_view summary;
    std::string_view category;
    std::uint32_t help_order;
    // Called just for the rows picked for this run, after all the groups have been declared.
    DeclareGroup declare;
    // Its commands read the whole tree (the built-ins list, complete or check every command; the
    // MCP server offers them all as tools).
    bool reads_whole_tree = false;
};

// In registration order.
constexpr std::array<GroupRow, 14> kGroups = {{
    {"skill", "Discover, read, and manage individual skills", kSkillsAndProjects, 10, skill::declare_commands},
    {"project", "Initialize projects and install declared dependencies", kSkillsAndProjects, 30,
     project::declare_commands},
    {"bundle", "Build and manage publishable skill bundles", kSkillsAndProjects, 20, bundle::declare_commands},
    {"repo", "Manage repository list and browse remote skill catalog", kSourcesAndDistribution, 10,
     repo::declare_commands},
    {"cache", "Inspect and reclaim the on-disk skill content cache", kOperations, 20, cache::declare_commands},
    {"managed", "Follow a signed managed state for this user's agents", kOperations, 50, managed::declare_commands},
    {"marketplace", "Create and manage skill marketplace artifacts", kSourcesAndDistribution, 20,
     marketplace::declare_commands},
    {"eval", "Evaluation commands for skill quality assurance", kQuality, 20, eval::declare_commands},
    {"optimization", "Iterative skill-document optimization via text-gradient", kQuality, 30,
     optimization::declare_commands},
    {"analysis", "Diagnostic and analysis commands", kQuality, 10, analysis::declare_commands},
    {"index", "Maintain the local search index", kOperations, 10, index::declare_commands},
    {"server", "Run the HTTP API server", kOperations, 30, server::declare_commands},
    {"cli", "Diagnose and integrate the command-line interface", kOperations, 50, cli::declare_commands, true},
    {"mcp", "MCP server management", kOperations, 40, mcp::declare_commands, true},
}};

// The groups whose commands the arguments can reach. The top-level help and the version need
// none (the groups themselves are always declared); a group named first needs only its own,
// unless its commands read the whole tree; anything else gets every group, so that its errors
// and hints stay those of the whole tree.
std::vector<const GroupRow*> all_groups() {
    // The pointers refer to the constant table, which lives as long as the program, so the result
    // can be kept without copying rows.
    std::vector<const GroupRow*> groups;
    for (const GroupRow& group : kGroups) groups.push_back(&group);
    return groups;
}

std::vector<const GroupRow*> groups_reached(const std::vector<std::string>& args) {
    // args[0] is the program name, so fewer than two entries means a bare call, which is treated
    // like a request for help. 'plumewise --help skill' stops here too, because only args[1] is
    // looked at.
    if (args.size() < 2 || args[1] == "--help" || args[1] == "-h") return {};
    // The version counts only as the sole argument. With anything after it, the loop below finds
    // no group of that name and all groups are returned.
    if (args.size() == 2 && (args[1] == "--version" || args[1] == "-V")) return {};
    for (const GroupRow& group : kGroups) {
        // For 'plumewise skill list' this returns one row. For 'plumewise --global skill list' no
        // path equals args[1], so all groups are declared, and 'plumewise mcp serve' gets them all
        // because its row is marked as reading the whole tree.
        if (group.path == args[1] && !group.reads_whole_tree) return {&group};
    }
    return all_groups();
}

framework::self_install::SelfInstallSettings release_source(std::string_view public_key) {
    // An empty key has to become nullopt, since an optional holding an empty string would still
    // count as a key that is present.
    return framework::self_install::SelfInstallSettings{
        .source = framework::self_install::HttpReleaseSource{.base_url = "https://downloads.plumewise.dev/v",
                                                             .latest_url = "https://downloads.plumewise.dev/latest/latest.json"},
        .tag_prefix = "v",
        .asset_template = "{app}-{target}.{ext}",
        .public_key = public_key.empty() ? std::nullopt : std::optional<std::string>(public_key),
        .root_install_command = true,
        .update_notice = true,
    };
}

std::vector<framework::spec::ArgSpec> global_options() {
    using framework::spec::ArgKind;
    using framework::spec::ArgSpec;
    using framework::spec::ValueType;
    // The start-up scans of the raw arguments match these names literally, including the short
    // 'v', so renaming an option here means changing those scans as well.
    return {
        ArgSpec{.name = "skills-dir",
                .kind = ArgKind::Option,
                .value_type = ValueType::string(),
                .help = "Override the installation directory for this invocation"},
        ArgSpec{.name = "global",
                .kind = ArgKind::Flag,
                .value_type = ValueType::boolean(),
                .help = "Use global skills directory (~/.config/plumewise/skills)"},
        ArgSpec{.name = "verbose",
                .kind = ArgKind::Flag,
                .short_letter = 'v',
                .value_type = ValueType::boolean(),
                .help = "Enable verbose output"},
    };
}

framework::app::AppBuilder& declare_tree(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context,
                                         const std::vector<const GroupRow*>& groups, std::string_view release_public_key) {
    builder.help_category_order({std::string(kSkillsAndProjects), std::string(kSourcesAndDistribution),
                                 std::string(kQuality), std::string(kOperations)})
        .builtin_namespace(framework::command::CommandPath::of({"cli"}))
        .self_install(release_source(release_public_key));
    // The loop keeps the temporary vector alive until it ends, and nothing else uses it, so its
    // elements can be moved out.
    for (framework::spec::ArgSpec& option : global_options()) builder.global_option(std::move(option));
    for (const EnvVarRow& row : kEnvironmentVariables) builder.env_var(row.name, row.description);
    // Walks the whole table and not the chosen groups: with 'plumewise skill list' the other
    // thirteen groups still get their heading and summary, though their commands stay undeclared.
    for (const GroupRow& group : kGroups) {
        builder.command_group(framework::command::CommandPath::of({group.path}),
                              framework::spec::GroupSpec{.help_order = group.help_order,
                                                         .summary = std::string(group.summary),
                                                         .category = std::string(group.category)});
    }
    // Runs once every group exists, so commands are added under groups that are already declared.
    for (const GroupRow* group : groups) group->declare(builder, context);
    return builder;
}

}  // namespace

framework::app::AppBuilder& build_command_tree(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    // The empty key leaves the release source without a public key.
    return declare_tree(builder, context, all_groups(), {});
}

framework::app::AppBuilder& build_command_tree(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context,
                                               const std::vector<std::string>& args, std::string_view release_public_key) {
    return declare_tree(builder, context, groups_reached(args), release_public_key);
}

}  // namespace plumewise::cli::main
