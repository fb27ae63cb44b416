/*
 * Renders the help page of one command as plain text: about text, usage line, subcommands,
 * arguments, options and closing text, in that order. The command comes as a chain from the root
 * down to the command shown, so the back of the chain supplies the content while the front
 * supplies global options and the version switch. Tables are collected as rows of a left and a
 * right cell, measured, and only then appended with padding. The chain must not be empty, since
 * both of its ends are dereferenced.
 */
#include "plumewise/framework/help/help_text.hpp"

#include <algorithm>

#include "plumewise/framework/parser/command_line_matcher.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::help {

namespace {

struct HelpRow {
    std::string left;
    std::string right;
};

// Help "Port" with a shown default of 80 gives `Port [default: 80]`. Without help text the bracket
// stands alone, with no leading space.
std::string with_default(const parser::ParserArg& arg) {
    if (!arg.shown_default) return arg.help;
    std::string shown = "[default: " + *arg.shown_default + "]";
    return arg.help.empty() ? shown : arg.help + " " + shown;
}

std::string positional_usage(const parser::ParserArg& arg) {
    // The mode is tested before `required`, so a required argument that takes several values is
    // still shown as `[id]...`.
    if (arg.mode != parser::ValueMode::Single) return "[" + arg.id + "]...";
    return arg.required ? "<" + arg.id + ">" : "[" + arg.id + "]";
}

std::string option_left(const parser::ParserArg& arg) {
    // The four spaces are as wide as "-x, ", which keeps the long names in one column whether or
    // not there is a short letter.
    std::string left = arg.short_letter ? std::string("-") + *arg.short_letter + ", " : "    ";
    // An option must have a long name to get here, because it is dereferenced without a test.
    left += "--" + *arg.long_name;
    if (arg.takes_value()) left += " <" + arg.shown_value() + ">";
    return left;
}

// The options shown for a command: its own, then the globals it accepts.
std::vector<const parser::ParserArg*> shown_options(const parser::ParserCommand& command, const parser::ParserCommand& root) {
    // The pointers lead into the `args` of the two commands and are valid only while the parser
    // definition stays unchanged.
    std::vector<const parser::ParserArg*> options;
    for (const parser::ParserArg& arg : command.args)
        if (!arg.positional) options.push_back(&arg);
    // When the root itself is shown, its globals are already in the list as its own options;
    // comparing addresses keeps them from appearing twice.
    if (&command != &root)
        for (const parser::ParserArg& arg : root.args)
            if (arg.global) options.push_back(&arg);
    return options;
}

std::string usage_line(const parser::ParserDefinition& definition, const std::vector<const parser::ParserCommand*>& chain) {
    // A usage text set on the definition describes the whole program, so it replaces the generated
    // line only when the root is the command shown.
    if (chain.size() == 1 && definition.usage) return *definition.usage;
    std::vector<std::string> words;
    for (const parser::ParserCommand* command : chain) words.push_back(command->name);
    words.push_back("[OPTIONS]");
    const parser::ParserCommand& command = *chain.back();
    // Required options are spelled out in addition to `[OPTIONS]`, and that includes required
    // globals of the root.
    for (const parser::ParserArg* arg : shown_options(command, *chain.front()))
        if (arg->required) words.push_back(parser::render_argument(*arg));
    for (const parser::ParserArg& arg : command.args)
        if (arg.positional) words.push_back(positional_usage(arg));
    if (!command.subcommands.empty()) words.push_back("<command>");
    return foundation::text::join(words, " ");
}

std::vector<HelpRow> command_rows(const parser::ParserCommand& command) {
    std::vector<HelpRow> rows;
    // A subcommand named "help" in the definition keeps its own row, and the built-in row is added
    // only when there is none.
    bool has_help = false;
    for (const parser::ParserCommand& sub : command.subcommands) {
        std::string about = sub.about;
        if (!sub.visible_aliases.empty()) about += " [aliases: " + foundation::text::join(sub.visible_aliases, ", ") + "]";
        rows.push_back({sub.name, std::move(about)});
        has_help = has_help || sub.name == "help";
    }
    if (!has_help) rows.push_back({"help", "Print this message or the help of the given subcommand(s)"});
    return rows;
}

std::size_t left_width(const std::vector<HelpRow>& rows) {
    std::size_t width = 0;
    for (const HelpRow& row : rows) width = std::max(width, row.left.size());
    return width;
}

// `width` must be at least the longest left cell, or the unsigned subtraction below would wrap
// around. With width 10, a left cell of 4 bytes is followed by 8 spaces, so the right cells start
// 14 bytes into the line.
void append_section(std::string& out, std::string_view title, const std::vector<HelpRow>& rows, std::size_t width) {
    if (rows.empty()) return;
    out += "\n";
    out += title;
    out += ":\n";
    for (const HelpRow& row : rows) {
        out += "  " + row.left;
        if (!row.right.empty()) out += std::string(width - row.left.size() + 2, ' ') + row.right;
        out += "\n";
    }
}

}  // namespace

std::string render_help(const parser::ParserDefinition& definition, const std::vector<const parser::ParserCommand*>& chain,
                        bool long_help) {
    const parser::ParserCommand& command = *chain.back();
    const parser::ParserCommand& root = *chain.front();

    std::string out;
    // The long text is used only if it was asked for and exists; otherwise the short one serves
    // both forms of help.
    const std::string& about = long_help && command.long_about ? *command.long_about : command.about;
    if (!about.empty()) out += about + "\n\n";
    out += "Usage: " + usage_line(definition, chain) + "\n";

    if (!command.subcommands.empty()) {
        auto rows = command_rows(command);
        append_section(out, "Commands", rows, left_width(rows));
    }

    std::vector<HelpRow> arguments;
    for (const parser::ParserArg& arg : command.args)
        if (arg.positional) arguments.push_back({positional_usage(arg), with_default(arg)});
    std::vector<HelpRow> options;
    for (const parser::ParserArg* arg : shown_options(command, root)) options.push_back({option_left(*arg), with_default(*arg)});
    // This row is added for every command, so the options section is never empty.
    options.push_back({"-h, --help", "Print help"});
    if (root.version_everywhere) options.push_back({"-V, --version", "Print version"});
    // Arguments and options share one column so that the two lists read as one table.
    const std::size_t width = std::max(left_width(arguments), left_width(options));
    append_section(out, "Arguments", arguments, width);
    append_section(out, "Options", options, width);

    if (command.after_help) out += "\n" + *command.after_help + "\n";
    return out;
}

}  // namespace plumewise::framework::help
