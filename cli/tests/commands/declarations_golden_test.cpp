// Pins every declaration of the skill, project, bundle, repo, cache and managed commands, one
// block per command in path order, in the golden file declarations.txt: a change to a summary,
// an argument, a default, a limit, a conflict or an example shows here.

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "command_line.hpp"
#include "plumewise/testing/golden.hpp"

namespace plumewise::cli {
namespace {

// The first path parts that the listing covers. Commands in other groups are skipped by the test,
// so a new group stays out of the listing until its name is added here and the array size is
// raised to match.
constexpr std::array<std::string_view, 6> kGroups = {"bundle", "cache", "managed", "project", "repo", "skill"};

// Compares the whole group name, not a prefix, so a key in a group called "skills" would not pass
// as "skill".
bool in_our_groups(std::string_view key) {
    // For "bundle/add" the slash is at index 6, so the first six characters, "bundle", are taken.
    // A key without a slash makes find return npos, and substr then yields the whole key, which is
    // compared as a group name itself.
    const std::string_view group = key.substr(0, key.find('/'));
    for (std::string_view ours : kGroups)
        if (group == ours) return true;
    return false;
}

// Joins with a bare comma, so the list stays one word in the argument line: "json" and "timer"
// become "json,timer". The declared order is kept, which means that reordering the names changes
// the listing too. An empty list gives an empty string, but render_arg checks for that first and
// leaves the label out.
std::string joined_names(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
    return text;
}

// Appends one line for an argument: name, kind, value type and cardinality first, then only those
// details that are declared, then the help text. The limit of skill/search, for instance, comes
// out as "arg limit: option int optional short=l default=10 min=1 | Maximum number of results".
// Leaving out unset details keeps the lines short and makes a newly declared one stand out as an
// added word.
void render_arg(std::string& out, const framework::spec::ArgSpec& arg) {
    out += "  arg " + arg.name + ": " + framework::spec::exported_name(arg.kind) + " " +
           framework::spec::exported_name(arg.value_type) + " " + framework::spec::exported_name(arg.cardinality);
    // The std::string on the left makes + join text. A bare literal plus a char would be pointer
    // arithmetic instead.
    if (arg.short_letter) out += std::string(" short=") + *arg.short_letter;
    if (arg.default_value) out += " default=" + framework::spec::to_text(*arg.default_value);
    // Tests whether a limit is declared, not whether it is nonzero, so a lower bound of 0 still
    // prints as "min=0", as it does for the priority of repo/add.
    if (arg.min_int) out += " min=" + std::to_string(*arg.min_int);
    if (arg.max_int) out += " max=" + std::to_string(*arg.max_int);
    // Prints just what this argument itself declares. Moving a conflict from one argument of a
    // pair to the other therefore changes two lines of the listing, even though the same pair is
    // named.
    if (!arg.conflicts_with.empty()) out += " conflicts=" + joined_names(arg.conflicts_with);
    if (!arg.requires_args.empty()) out += " requires=" + joined_names(arg.requires_args);
    out += " | " + arg.help + "\n";
}

// Appends the full block for one command. The entry must have a spec, since it is dereferenced
// straight away. The caller's text is extended, not replaced, so successive calls build up the
// listing in call order.
void render_command(std::string& out, std::string_view key, const framework::command::CommandEntry& entry) {
    const framework::spec::CommandSpec& spec = *entry.spec;
    out += std::string(key) + " (" + (entry.expose_mcp ? "tool" : "no tool") + ")\n";
    out += "  summary: " + spec.summary + "\n";
    // The dash keeps an absent syntax apart from an empty one, which would leave nothing after the
    // colon. Category and order use the same mark.
    out += "  syntax: " + spec.syntax.value_or("-") + "\n";
    // The brackets around the conditional are needed because + binds tighter than ?:, so without
    // them the joined text would become part of the condition.
    out += "  category: " + spec.category.value_or("-") +
           ", order: " + (spec.help_order ? std::to_string(*spec.help_order) : "-") + "\n";
    // A description may span several lines, contain blank ones and is written without indentation,
    // so the closing marker shows where it ends and the examples or arguments begin. In
    // bundle/build it even holds lines that look like a manifest.
    if (spec.description) out += "  description:\n" + *spec.description + "\n  end of description\n";
    for (const std::string& example : spec.examples) out += "  example: " + example + "\n";
    // Arguments keep their declared order and are not sorted, so swapping two positional ones,
    // which changes how a command line is read, shows up in the listing.
    for (const framework::spec::ArgSpec& arg : spec.args) render_arg(out, arg);
    // These attributes have no line of their own in the format. If a command starts to use one,
    // this marker adds a line that the expected listing does not have, so the change cannot pass
    // unnoticed. Whoever adds such an attribute on purpose has to render it properly here first.
    if (spec.hidden || spec.deprecated || !spec.aliases.empty() || !spec.env_vars.empty() || !spec.exit_codes.empty())
        out += "  UNEXPECTED: hidden, deprecated, aliases, environment variables or exit codes\n";
}

// Builds the listing from the program's real command tree, through the application shared by the
// tests, so it reflects what is registered and not a hand-made sample.
TEST(CommandDeclarations, MatchTheGoldenListing) {
    std::string out;
    // No sorting happens here: the blocks come out in the order in which the registry iterates its
    // entries, and the path order of the listing rests on that.
    for (const auto& [key, entry] : testing::program_app().registry().entries())
        if (in_our_groups(key)) render_command(out, key, entry);
    // The blocks are compared together as one text after the loop, so a command that was added,
    // removed or renamed within these groups changes the result just as an edited argument does.
    plumewise::testing::expect_golden(out, "declarations.txt");
}

}  // namespace
}  // namespace plumewise::cli
