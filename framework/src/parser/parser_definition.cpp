/*
 * Turns the command registry and the global option specs into the tree of commands and arguments
 * that the matcher walks. The slash-separated registry keys are first spread into a temporary tree
 * of segments, then a recursive builder sorts each level and converts its nodes, leaves into
 * commands with arguments and inner nodes into groups. The global options are built and checked
 * before that, because each command checks its own argument names against them. The temporary tree
 * is needed only while building.
 */
#include "plumewise/framework/parser/parser_definition.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>

#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::parser {

namespace {

// The registry's paths as a tree: one node per segment, the command registered at exactly that
// path attached to its node.
struct ParserTreeNode {
    // Null for a segment that only leads to deeper commands or comes from a group; otherwise it
    // points into the registry, which must not change during the build.
    const command::CommandEntry* entry = nullptr;
    std::map<std::string, std::unique_ptr<ParserTreeNode>> children;

    ParserTreeNode& child(const std::string& segment) {
        auto& slot = children[segment];
        if (!slot) slot = std::make_unique<ParserTreeNode>();
        return *slot;
    }
};

void insert_path(ParserTreeNode& root, std::string_view key, const command::CommandEntry* entry) {
    ParserTreeNode* node = &root;
    std::size_t start = 0;
    while (true) {
        auto slash = key.find('/', start);
        // When slash is npos the count is still larger than what remains, and substr stops at the
        // end of the key. For db/migrate the loop steps to db, then to migrate.
        node = &node->child(std::string(key.substr(start, slash - start)));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Group keys come with a null entry and must not clear a command attached earlier at the same
    // path.
    if (entry) node->entry = entry;
}

std::string child_key(std::string_view parent_key, const std::string& segment) {
    return parent_key.empty() ? segment : std::string(parent_key) + "/" + segment;
}

// A group's help order wins over the command's; none sorts last.
std::uint32_t sort_key(const command::CommandRegistry& registry, const std::string& key, const ParserTreeNode& node) {
    constexpr auto last = std::numeric_limits<std::uint32_t>::max();
    if (const spec::GroupSpec* group = registry.get_group(key); group && group->help_order) return *group->help_order;
    if (node.entry && node.entry->spec->help_order) return *node.entry->spec->help_order;
    return last;
}

void check_argument_names(const std::string& command, const std::vector<ParserArg>& args,
                          const std::vector<ParserArg>& globals) {
    // These names are taken because the matcher handles them before it looks at declared
    // arguments, so an argument using one could not be reached.
    std::set<std::string> longs{"help", "version"};
    std::set<char> shorts{'h', 'V'};
    // Globals go in first, so an argument that reuses a global's name or letter throws as well.
    for (const auto* list : {&globals, &args}) {
        for (const ParserArg& arg : *list) {
            if (arg.long_name && !longs.insert(*arg.long_name).second)
                throw std::logic_error("command '" + command + "': long name '--" + *arg.long_name +
                                       "' is declared twice");
            if (arg.short_letter && !shorts.insert(*arg.short_letter).second)
                throw std::logic_error("command '" + command + "': short letter '-" +
                                       std::string(1, *arg.short_letter) + "' is declared twice");
        }
    }
}

std::optional<std::string> after_help(const spec::CommandSpec& spec) {
    std::vector<std::string> sections;
    if (spec.syntax) sections.push_back("Syntax: " + *spec.syntax);
    if (!spec.examples.empty()) {
        std::string examples = "Examples:";
        for (const std::string& example : spec.examples) examples += "\n  " + example;
        sections.push_back(std::move(examples));
    }
    if (sections.empty()) return std::nullopt;
    return foundation::text::join(sections, "\n\n");
}

class ParserBuilder {
public:
    ParserBuilder(const command::CommandRegistry& registry, const std::vector<ParserArg>& globals)
        : registry_(registry), globals_(globals) {}

    // Builds the node's children in help order.
    std::vector<ParserCommand> build_children(std::string_view parent_key, const ParserTreeNode& parent) const {
        struct Child {
            std::uint32_t order;
            const std::string* segment;
            const ParserTreeNode* node;
        };
        std::vector<Child> children;
        for (const auto& [segment, node] : parent.children)
            children.push_back({sort_key(registry_, child_key(parent_key, segment), *node), &segment, node.get()});
        // Orders 5 for a, none for b and 1 for c give c, a, b; equal orders fall back to the
        // segment name.
        std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
            return a.order != b.order ? a.order < b.order : *a.segment < *b.segment;
        });

        std::vector<ParserCommand> built;
        for (std::size_t position = 0; position < children.size(); ++position) {
            const Child& child = children[position];
            // A node with children becomes a group even if a command sits on it; that command then
            // adds at most its summary and help order.
            auto command = child.node->children.empty()
                               ? build_leaf_command(child.node->entry, *child.segment)
                               : build_group_command(child_key(parent_key, *child.segment), *child.segment,
                                                     *child.node);
            if (!command) continue;
            // The position counts skipped children too, so numbers rise in order but may have
            // gaps: if the second of three is dropped, the others get 0 and 2.
            command->display_order = position;
            built.push_back(std::move(*command));
        }
        return built;
    }

private:
    // A group with nothing buildable beneath it is left out like an empty leaf.
    std::optional<ParserCommand> build_group_command(const std::string& key, const std::string& segment,
                                                     const ParserTreeNode& node) const {
        ParserCommand command{.name = segment, .subcommand_required = true, .help_when_empty = true};
        if (const spec::GroupSpec* group = registry_.get_group(key))
            command.about = group->summary;
        else if (node.entry)
            command.about = node.entry->spec->summary;
        else
            command.about = "Command group";
        command.subcommands = build_children(key, node);
        if (command.subcommands.empty()) return std::nullopt;
        return command;
    }

    std::optional<ParserCommand> build_leaf_command(const command::CommandEntry* entry, const std::string& segment) const {
        // No entry on a childless node means a group was registered with no commands below it.
        if (!entry) return std::nullopt;
        const spec::CommandSpec& spec = *entry->spec;
        ParserCommand command{.name = segment,
                              .about = spec.summary,
                              .long_about = spec.description,
                              .after_help = after_help(spec),
                              .visible_aliases = spec.aliases,
                              .hidden_aliases = spec.hidden_aliases};
        // Order matters: the matcher fills positionals in the order in which they stand here.
        for (const spec::ArgSpec& arg : spec.args) command.args.push_back(build_parser_arg(arg));
        check_argument_names(segment, command.args, globals_);
        return command;
    }

    const command::CommandRegistry& registry_;
    const std::vector<ParserArg>& globals_;
};

ParserCommand version_subcommand() {
    return ParserCommand{
        .name = "version",
        .about = "Print version information",
        .args = {ParserArg{.id = "trailing", .positional = true, .mode = ValueMode::Trailing}},
    };
}

}  // namespace

const ParserCommand* ParserCommand::find_subcommand(std::string_view word) const {
    for (const ParserCommand& sub : subcommands) {
        if (sub.name == word) return &sub;
        // Both kinds of alias match a typed word, but the matcher suggests only the visible ones
        // after a misspelling.
        for (const auto* aliases : {&sub.visible_aliases, &sub.hidden_aliases})
            if (std::find(aliases->begin(), aliases->end(), word) != aliases->end()) return &sub;
    }
    return nullptr;
}

ParserArg build_parser_arg(const spec::ArgSpec& spec) {
    ParserArg arg{.id = spec.name, .help = spec.help, .short_letter = spec.short_letter, .value_name = spec.value_name};
    // A default is shown only for an argument that may be left out, and not for lists or values
    // with empty text.
    if (spec.cardinality != spec::Cardinality::Required && spec.default_value &&
        !spec.default_value->is(spec::ArgValue::Kind::List)) {
        std::string shown = spec::to_text(*spec.default_value);
        if (!shown.empty()) arg.shown_default = std::move(shown);
    }
    arg.required = spec.cardinality == spec::Cardinality::Required;
    const bool repeated = spec.cardinality == spec::Cardinality::Repeated;
    switch (spec.kind) {
        case spec::ArgKind::Flag:
            // The matcher reads long_name of non-positional arguments without a check when it
            // looks for suggestions, so flags and options must have one.
            arg.long_name = spec.long_or_name();
            arg.mode = repeated ? ValueMode::Count : ValueMode::Switch;
            break;
        case spec::ArgKind::Option:
            arg.long_name = spec.long_or_name();
            arg.mode = repeated ? ValueMode::Append : ValueMode::Single;
            if (spec.value_type.kind == spec::ValueType::Kind::Enum) {
                // With help 'Output format' and the values json and text, the help becomes: Output
                // format [possible: json|text].
                std::string possible = "[possible: " + foundation::text::join(spec.value_type.allowed, "|") + "]";
                arg.help = arg.help.empty() ? possible : arg.help + " " + possible;
            }
            break;
        case spec::ArgKind::Positional:
            arg.positional = true;
            arg.mode = repeated ? ValueMode::Append : ValueMode::Single;
            break;
    }
    return arg;
}

ParserDefinition build_parser(ParserHeader header, const command::CommandRegistry& registry,
                              const std::vector<spec::ArgSpec>& global_options) {
    ParserDefinition definition{.version_text = std::move(header.version_text), .usage = std::move(header.usage)};
    ParserCommand& root = definition.root;
    root.name = std::move(header.name);
    root.about = header.about.value_or("");
    root.subcommand_required = true;
    root.help_when_empty = true;
    root.version_everywhere = true;

    for (const spec::ArgSpec& spec : global_options) {
        ParserArg arg = build_parser_arg(spec);
        // The matcher offers root arguments below a subcommand only if this is set, and keeps
        // their occurrences apart so that they survive the step down a level.
        arg.global = true;
        root.args.push_back(std::move(arg));
    }
    check_argument_names(root.name, {}, root.args);

    ParserTreeNode tree;
    for (const auto& [key, entry] : registry.entries()) insert_path(tree, key, &entry);
    for (const auto& [key, group] : registry.groups()) insert_path(tree, key, nullptr);

    // root.args must be complete and stay untouched during this call, as the builder holds a
    // reference to it.
    root.subcommands = ParserBuilder(registry, root.args).build_children("", tree);
    // A registered version command takes the place of the built-in one, which otherwise goes last.
    if (!registry.contains_command("version")) root.subcommands.push_back(version_subcommand());
    return definition;
}

}  // namespace plumewise::framework::parser
