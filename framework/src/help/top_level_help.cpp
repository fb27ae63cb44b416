/*
 * Builds the program's main help page from the command registry: a header, commands and groups by
 * category, options, and environment variables, joined in that order. Visible entries at the top
 * level are gathered by category, the categories are put in sequence, and each one is then sorted
 * and padded on its own. Widths go through the shared text helpers that count characters, not
 * bytes, so names outside ASCII still line up. A separate test tells a caller whether any
 * top-level entry names a category at all.
 */
#include "plumewise/framework/help/top_level_help.hpp"

#include "plumewise/foundation/text/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

namespace plumewise::framework::help {

namespace {

constexpr std::string_view kOtherCategory = "Other";
// The `--help` and `--version` lines in `options_block` are spaced by hand to this same column: `
// --help, -h` is 12 characters and 6 spaces follow. Change them together.
constexpr std::size_t kOptionColumn = 18;

struct Entry {
    std::string name;
    std::string summary;
    std::optional<std::uint32_t> help_order;
};

// `site` is at the top level, while `site/list` lies below it.
bool is_top_level(std::string_view key) { return key.find('/') == std::string_view::npos; }

std::size_t text_width(std::string_view text) { return foundation::text::count_characters(text); }

std::string padded(std::string_view text, std::size_t width) { return foundation::text::pad_to_characters(text, width); }

std::string lower(std::string_view text) { return foundation::text::to_lower_ascii(text); }

// "ops" becomes "Ops", "site  ops" becomes "Site Ops".
std::string title_case(std::string_view text) {
    std::string out;
    bool word_start = true;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            word_start = true;
            continue;
        }
        // The space is written when the next word starts, not when white space is met, so leading
        // and trailing white space leaves nothing behind.
        if (word_start && !out.empty()) out += ' ';
        // Only the first letter of a word changes: "myOPS" becomes "MyOPS".
        out += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        word_start = false;
    }
    return out;
}

// The visible top-level commands and groups by category; those without one are "Other".
std::map<std::string, std::vector<Entry>> entries_by_category(const command::CommandRegistry& registry) {
    std::map<std::string, std::vector<Entry>> categories;
    // Commands are listed by their `id`, groups further down by their registry key. Both go into
    // the same lists, so they are later sorted together.
    for (const auto& [key, entry] : registry.entries()) {
        if (!is_top_level(key) || entry.spec->hidden) continue;
        categories[entry.spec->category.value_or(std::string(kOtherCategory))].push_back(
            {entry.id, entry.spec->summary, entry.spec->help_order});
    }
    for (const auto& [key, group] : registry.groups()) {
        if (!is_top_level(key) || group.hidden) continue;
        categories[group.category.value_or(std::string(kOtherCategory))].push_back({key, group.summary, group.help_order});
    }
    return categories;
}

// The declared categories first, in their order; then the rest by lower-cased name; "Other" last.
std::vector<std::string> category_sequence(const std::map<std::string, std::vector<Entry>>& categories,
                                           const std::vector<std::string>& declared) {
    // With "Data", "Ops", "Other" and "apps" in use and "Ops", "Gone" declared, the result is Ops,
    // apps, Data, Other.
    std::vector<std::string> sequence;
    for (const std::string& name : declared) {
        // A declared category with no visible entry is skipped, so no empty heading is printed.
        // "Other" is held back even if it is declared.
        if (name != kOtherCategory && categories.contains(name)) sequence.push_back(name);
    }
    std::vector<std::string> rest;
    for (const auto& [name, entries] : categories) {
        if (name != kOtherCategory && std::find(declared.begin(), declared.end(), name) == declared.end()) {
            rest.push_back(name);
        }
    }
    std::sort(rest.begin(), rest.end(), [](const std::string& a, const std::string& b) {
        // The name as written breaks ties, which gives "Ops" and "ops" a fixed order. The tuples
        // refer to temporaries made by `lower` that live only until the end of this expression, so
        // they must not be stored.
        return std::forward_as_tuple(lower(a), a) < std::forward_as_tuple(lower(b), b);
    });
    sequence.insert(sequence.end(), rest.begin(), rest.end());
    if (categories.contains(std::string(kOtherCategory))) sequence.emplace_back(kOtherCategory);
    return sequence;
}

void sort_entries(std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // A missing help order sorts after every number.
        const auto key = [](const Entry& e) {
            // False sorts before true, so an entry with help order 0 comes before one without any,
            // although both have 0 in the second place. The tuple owns its strings because it is
            // returned from the lambda.
            return std::make_tuple(!e.help_order.has_value(), e.help_order.value_or(0), lower(e.name), e.name);
        };
        return key(a) < key(b);
    });
}

// Without `about` there is no title line, and the usage line is built from the program's name
// alone.
std::string header(const TopLevelHelp& help) {
    if (help.about) {
        return help.about->name + " — " + help.about->summary + "\n\nUsage: " +
               help.about->usage.value_or(help.about->name + " [OPTIONS] <command>") + "\n\n";
    }
    return "Usage: " + help.program + " <command> [arguments]\n\n";
}

std::string categories_block(const TopLevelHelp& help) {
    auto categories = entries_by_category(help.registry);
    const std::vector<std::string>& declared = help.registry.category_order();
    std::string out;
    for (const std::string& name : category_sequence(categories, declared)) {
        // `category_sequence` returns only names present in the map, so this lookup does not
        // create an empty category.
        std::vector<Entry>& entries = categories[name];
        sort_entries(entries);
        const bool is_declared = std::find(declared.begin(), declared.end(), name) != declared.end();
        // A declared category is printed exactly as declared, while others are title-cased: "ops"
        // gives `ops:` when declared and `Ops:` when not.
        out += (is_declared && name != kOtherCategory ? name : title_case(name)) + ":\n";
        // The column is measured afresh for each category, so a long name widens only its own
        // block.
        std::size_t longest = 0;
        for (const Entry& entry : entries) longest = std::max(longest, text_width(entry.name));
        for (const Entry& entry : entries) out += "  " + padded(entry.name, longest + 2) + entry.summary + "\n";
        out += "\n";
    }
    return out;
}

std::string options_block(const TopLevelHelp& help) {
    std::string out = "Options:\n  --help, -h      Print this help message.\n";
    std::optional<std::string> version = help.version_text;
    // A blank version text falls back to the version in `about`; if that is missing or empty too,
    // the `--version` line is left out.
    if (foundation::text::is_ascii_blank(help.version_text)) {
        version = help.about && help.about->version && !help.about->version->empty() ? help.about->version
                                                                                    : std::nullopt;
    }
    if (version) out += "  --version, -V   Print version (" + *version + ").\n";
    for (const spec::ArgSpec& option : help.global_options) {
        std::string left = "  --" + option.long_or_name();
        if (option.short_letter) left += std::string(", -") + *option.short_letter;
        if (option.kind != spec::ArgKind::Flag) left += " <" + option.name + ">";
        // A left part of 17 characters is padded to 18, but one of 20 pushes its help text to
        // column 21, so that at least one space separates the two.
        out += padded(left, std::max(kOptionColumn, text_width(left) + 1)) + option.help + "\n";
    }
    return out;
}

std::string environment_block(const EnvVarTable& env_vars) {
    if (env_vars.empty()) return {};
    std::size_t longest = 0;
    for (const auto& [name, description] : env_vars.rows()) longest = std::max(longest, text_width(name));
    std::string out = "\nEnvironment Variables:\n";
    for (const auto& [name, description] : env_vars.rows()) out += "  " + padded(name, longest + 2) + description + "\n";
    return out;
}

}  // namespace

// Only a category that was set counts, not the fallback to "Other". `hidden` is not consulted
// here.
bool has_categorized_top_level_entry(const command::CommandRegistry& registry) {
    const bool command = std::any_of(registry.entries().begin(), registry.entries().end(), [](const auto& item) {
        return is_top_level(item.first) && item.second.spec->category.has_value();
    });
    return command || std::any_of(registry.groups().begin(), registry.groups().end(), [](const auto& item) {
               return is_top_level(item.first) && item.second.category.has_value();
           });
}

std::string render_top_level_help(const TopLevelHelp& help) {
    return header(help) + categories_block(help) + options_block(help) + environment_block(help.env_vars);
}

}  // namespace plumewise::framework::help
