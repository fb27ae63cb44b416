#include "demo_commands.hpp"

#include <memory>

#include "plumewise/framework/command/run_context.hpp"

namespace plumewise::framework::demo {

namespace {

std::string display(const ArgValue& value) {
    if (!value.is(ArgValue::Kind::List)) return to_text(value);
    std::string text = "[";
    for (const ArgValue& item : value.items()) text += (text.size() > 1 ? ", " : "") + display(item);
    return text + "]";
}

// Prints "matched {path}", then each value of the command and of the global options.
class MatchPrinter final : public CommandHandler {
public:
    explicit MatchPrinter(std::string path) : path_(std::move(path)) {}

    void run(ValidatedArgs args, RunContext& context) override {
        context.print_line("matched " + path_);
        for (const auto& [name, value] : args) context.print_line("  " + name + " = " + display(value));
        // A tool call has no global options.
        if (context.global_args() == nullptr) return;
        for (const auto& [name, value] : *context.global_args()) {
            context.print_line("  global " + name + " = " + display(value));
        }
    }

private:
    std::string path_;
};

CommandEntry entry(const CommandPath& path, CommandSpec spec) {
    return CommandEntry{.id = path.segments().back(),
                        .spec = std::make_shared<const CommandSpec>(std::move(spec)),
                        .handler = std::make_shared<MatchPrinter>(path.key())};
}

void add_command(AppBuilder& builder, const CommandPath& path, CommandSpec spec) {
    builder.command(path, entry(path, std::move(spec)));
}

ArgSpec flag(std::string name, std::optional<char> short_letter, std::string help) {
    return ArgSpec{.name = std::move(name), .kind = ArgKind::Flag, .short_letter = short_letter,
                   .value_type = ValueType::boolean(), .help = std::move(help)};
}

CommandSpec skill_add() {
    ArgSpec copy = flag("copy", std::nullopt, "Copy the skill folder");
    copy.conflicts_with = {"link"};
    ArgSpec link = flag("link", std::nullopt, "Link to the skill folder");
    link.conflicts_with = {"copy"};
    return CommandSpec{
        .summary = "Add a skill to the project",
        .syntax = "skill add <source> [--force]",
        .examples = {"demo skill add ./skills/review", "demo skill add review --force"},
        .args = {flag("force", 'f', "Replace a skill that is already installed"),
                 ArgSpec{.name = "source", .kind = ArgKind::Positional, .cardinality = Cardinality::Required,
                         .help = "Skill name, folder or URL"},
                 std::move(copy), std::move(link)},
    };
}

CommandSpec skill_list() {
    return CommandSpec{
        .summary = "List installed skills",
        .help_order = 1,
        .args = {ArgSpec{.name = "limit", .value_type = ValueType::integer(), .default_value = ArgValue::integer(10),
                         .help = "Maximum number of skills", .min_int = 1, .max_int = 100},
                 ArgSpec{.name = "format", .value_type = ValueType::enumeration({"json", "yaml"}),
                         .help = "Output format"}},
    };
}

CommandSpec skill_remove() {
    return CommandSpec{
        .summary = "Remove a skill",
        .args = {ArgSpec{.name = "name", .kind = ArgKind::Positional, .cardinality = Cardinality::Required,
                         .help = "Skill to remove"}},
    };
}

}  // namespace

AppBuilder demo_builder() {
    AppBuilder builder;
    builder.help_category_order({"Skills", "Sources", "Skills"})
        .builtin_namespace(CommandPath::of({"cli"}))
        .global_option(flag("verbose", 'v', "Show more detail"))
        .env_var("DEMO_NO_PROGRESS", "Hide progress indicators")
        .env_var("DEMO_CACHE_DIR", "Folder of the download cache")
        .command_group(CommandPath::of({"skill"}),
                       GroupSpec{.help_order = 10, .summary = "Manage the project's skills", .category = "Skills"})
        .command_group(CommandPath::of({"repo"}),
                       GroupSpec{.help_order = 20, .summary = "Manage skill repositories", .category = "Sources"})
        .command_group(CommandPath::of({"cli"}), GroupSpec{.summary = "The demo's own tools", .category = "ops"});
    add_command(builder, CommandPath::of({"skill", "add"}), skill_add());
    add_command(builder, CommandPath::of({"skill", "list"}), skill_list());
    add_command(builder, CommandPath::of({"skill", "remove"}), skill_remove());
    add_command(builder, CommandPath::of({"repo", "list"}),
                CommandSpec{.summary = "List configured repositories", .aliases = {"ls"}});
    builder.with_version("demo", "1.2.3");
    return builder;
}

CommandEntry bare_command(std::string id) {
    return CommandEntry{.id = id,
                        .spec = std::make_shared<const CommandSpec>(CommandSpec{.summary = "Extra command"}),
                        .handler = std::make_shared<MatchPrinter>(id)};
}

}  // namespace plumewise::framework::demo
