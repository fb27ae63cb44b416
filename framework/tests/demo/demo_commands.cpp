/*
 * Sets up the application that the demo program runs and its tests compare word for word. Each
 * registered command pairs a declarative spec with a handler that only prints, so the output shows
 * which path the framework matched and which values it delivered. The path's key goes into the
 * handler at registration, which is why a command reached through an alias still prints its main
 * path. demo_builder() hands back an unbuilt builder, so a caller can add registrations before
 * calling build().
 */
#include "demo_commands.hpp"

#include <memory>

#include "plumewise/framework/command/run_context.hpp"

namespace plumewise::framework::demo {

namespace {

// Lists recurse, so a list of 1 and 2 becomes "[1, 2]"; anything else is left to spec::to_text.
std::string display(const spec::ArgValue& value) {
    if (!value.is(spec::ArgValue::Kind::List)) return spec::to_text(value);
    std::string text = "[";
    // The text starts as "[", one character long, so a length above 1 means earlier items left
    // text and a separator is due.
    for (const spec::ArgValue& item : value.items()) text += (text.size() > 1 ? ", " : "") + display(item);
    return text + "]";
}

// Prints "matched {path}", then each value of the command and of the global options.
class MatchPrinter final : public command::CommandHandler {
public:
    explicit MatchPrinter(std::string path) : path_(std::move(path)) {}

    void run(spec::ValidatedArgs args, command::RunContext& context) override {
        context.print_line("matched " + path_);
        // Lines follow the iteration order of args, not the spec: skill list declares limit first,
        // yet the tests expect format before limit.
        for (const auto& [name, value] : args) context.print_line("  " + name + " = " + display(value));
        // A tool call has no global options.
        if (context.global_args() == nullptr) return;
        // The "global" prefix keeps a global option apart from a command's own option of the same
        // name.
        for (const auto& [name, value] : *context.global_args()) {
            context.print_line("  global " + name + " = " + display(value));
        }
    }

private:
    std::string path_;
};

// The id is just the last segment while the handler gets the whole key, so skill/list and
// repo/list share the id "list" but print different paths.
command::CommandEntry entry(const command::CommandPath& path, spec::CommandSpec spec) {
    return command::CommandEntry{.id = path.segments().back(),
                                 .spec = std::make_shared<const spec::CommandSpec>(std::move(spec)),
                                 .handler = std::make_shared<MatchPrinter>(path.key())};
}

// Registers the entry under the same path it was made from, so the printed key cannot drift from
// the registered one.
void add_command(app::AppBuilder& builder, const command::CommandPath& path, spec::CommandSpec spec) {
    builder.command(path, entry(path, std::move(spec)));
}

// Sets no default, so an absent flag leaves no line in the output: the tests see "global verbose"
// only when -v is given.
spec::ArgSpec flag(std::string name, std::optional<char> short_letter, std::string help) {
    return spec::ArgSpec{.name = std::move(name), .kind = spec::ArgKind::Flag, .short_letter = short_letter,
                         .value_type = spec::ValueType::boolean(), .help = std::move(help)};
}

spec::CommandSpec skill_add() {
    spec::ArgSpec copy = flag("copy", std::nullopt, "Copy the skill folder");
    // Each flag names the other, and each side is reported by itself: passing both gives two
    // errors.
    copy.conflicts_with = {"link"};
    spec::ArgSpec link = flag("link", std::nullopt, "Link to the skill folder");
    link.conflicts_with = {"copy"};
    return spec::CommandSpec{
        .summary = "Add a skill to the project",
        .syntax = "skill add <source> [--force]",
        .examples = {"demo skill add ./skills/review", "demo skill add review --force"},
        .args = {flag("force", 'f', "Replace a skill that is already installed"),
                 spec::ArgSpec{.name = "source", .kind = spec::ArgKind::Positional, .cardinality = spec::Cardinality::Required,
                               .help = "Skill name, folder or URL"},
                 std::move(copy), std::move(link)},
    };
}

// The help_order of 1 puts list above add in the group's help, although add is registered first. A
// run without --limit prints the default 10, while --format has no default and is left out when
// absent.
spec::CommandSpec skill_list() {
    return spec::CommandSpec{
        .summary = "List installed skills",
        .help_order = 1,
        .args = {spec::ArgSpec{.name = "limit", .value_type = spec::ValueType::integer(), .default_value = spec::ArgValue::integer(10),
                               .help = "Maximum number of skills", .min_int = 1, .max_int = 100},
                 spec::ArgSpec{.name = "format", .value_type = spec::ValueType::enumeration({"json", "yaml"}),
                               .help = "Output format"}},
    };
}

spec::CommandSpec skill_remove() {
    return spec::CommandSpec{
        .summary = "Remove a skill",
        .args = {spec::ArgSpec{.name = "name", .kind = spec::ArgKind::Positional, .cardinality = spec::Cardinality::Required,
                               .help = "Skill to remove"}},
    };
}

}  // namespace

app::AppBuilder demo_builder() {
    app::AppBuilder builder;
    // The tests expect a single Skills heading despite the repeated name, then Sources. The
    // category "ops" is not in this list and comes after both, shown as "Ops".
    builder.help_category_order({"Skills", "Sources", "Skills"})
        .builtin_namespace(command::CommandPath::of({"cli"}))
        .global_option(flag("verbose", 'v', "Show more detail"))
        .env_var("DEMO_NO_PROGRESS", "Hide progress indicators")
        .env_var("DEMO_CACHE_DIR", "Folder of the download cache")
        .command_group(command::CommandPath::of({"skill"}),
                       spec::GroupSpec{.help_order = 10, .summary = "Manage the project's skills", .category = "Skills"})
        .command_group(command::CommandPath::of({"repo"}),
                       spec::GroupSpec{.help_order = 20, .summary = "Manage skill repositories", .category = "Sources"})
        .command_group(command::CommandPath::of({"cli"}), spec::GroupSpec{.summary = "The demo's own tools", .category = "ops"});
    add_command(builder, command::CommandPath::of({"skill", "add"}), skill_add());
    add_command(builder, command::CommandPath::of({"skill", "list"}), skill_list());
    add_command(builder, command::CommandPath::of({"skill", "remove"}), skill_remove());
    add_command(builder, command::CommandPath::of({"repo", "list"}),
                spec::CommandSpec{.summary = "List configured repositories", .aliases = {"ls"}});
    // The name reaches further than the version line: the tests also find it in the completion
    // script and at the front of MCP tool names such as demo_skill_list.
    builder.with_version("demo", "1.2.3");
    return builder;
}

// Unlike entry(), this uses the text it is given both as the id and as the printed path. The id is
// copied, not moved, into the first field because the handler's initializer reads it afterwards.
command::CommandEntry bare_command(std::string id) {
    return command::CommandEntry{.id = id,
                                 .spec = std::make_shared<const spec::CommandSpec>(spec::CommandSpec{.summary = "Extra command"}),
                                 .handler = std::make_shared<MatchPrinter>(id)};
}

}  // namespace plumewise::framework::demo
