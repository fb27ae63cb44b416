/*
 * Compares rendered top-level help pages, character for character, with the expected text. Each
 * test describes its commands as Declared rows, registry_of turns them into a CommandRegistry, and
 * render hands that registry to render_top_level_help together with options, environment variables
 * and an about block. Because the comparison is exact, column widths, blank lines and ordering are
 * part of what is checked. The last test renders nothing and asks has_categorized_top_level_entry
 * about small registries instead.
 */
#include "plumewise/framework/help/top_level_help.hpp"

#include <gtest/gtest.h>

#include "../app/app_fixture.hpp"

namespace plumewise::framework::help {
namespace {

// The tests fill rows with designated initializers, which C++ requires in declaration order, so
// moving a field here breaks the rows that use it. An omitted category or help_order stays
// nullopt, which the tests rely on as the "not declared" case.
struct Declared {
    std::string path;
    std::string summary;
    std::optional<std::string> category;
    std::optional<std::uint32_t> help_order;
    bool hidden = false;
    bool group = false;
};

// Rows are registered in the order written, so a test can declare entries out of order and show
// that the page sorts them itself.
command::CommandRegistry registry_of(const std::vector<Declared>& declared, const std::vector<std::string>& order = {}) {
    command::CommandRegistry registry;
    registry.set_category_order(order);
    for (const Declared& d : declared) {
        const command::CommandPath path = fixtures::path_of(d.path);
        if (d.group) {
            registry.register_command_group(
                path, spec::GroupSpec{.help_order = d.help_order, .summary = d.summary, .category = d.category, .hidden = d.hidden});
        } else {
            auto spec = std::make_shared<const spec::CommandSpec>(spec::CommandSpec{
                .summary = d.summary, .category = d.category, .help_order = d.help_order, .hidden = d.hidden});
            // The last path segment becomes the id, so a declared path has to yield at least one
            // segment.
            registry.register_command(path, command::CommandEntry{.id = path.segments().back(), .spec = spec});
        }
    }
    return registry;
}

// The defaults give the plainest page. The program is fixed at "/opt/demo", which reaches the
// usage line only when no about block is given.
std::string render(const command::CommandRegistry& registry, const std::vector<spec::ArgSpec>& globals = {},
                   const EnvVarTable& env_vars = {}, const std::optional<AboutBlock>& about = std::nullopt,
                   std::string version_text = "demo 1.0.0") {
    return render_top_level_help({.registry = registry,
                                  .global_options = globals,
                                  .env_vars = env_vars,
                                  .about = about,
                                  .version_text = std::move(version_text),
                                  .program = "/opt/demo"});
}

// "skill" (order 10) comes before "project" (order 20). "skill/add" is missing because it is not a
// top-level entry, and "secret" because it is hidden. "ops" is absent from the order list, so it
// follows the listed categories and is titled "Ops", while "hello", having no category, falls
// under "Other". The name column is sized per category: summaries start two spaces after the
// longest name there, "project" in one and "eval" in the next.
TEST(TopLevelHelp, LaysOutCategoriesOptionsAndEnvironment) {
    const command::CommandRegistry registry = registry_of(
        {
            {.path = "skill", .summary = "Manage skills", .category = "Skills and projects", .help_order = 10, .group = true},
            {.path = "skill/add", .summary = "Add a skill", .category = "Skills and projects"},
            {.path = "project", .summary = "Manage the project", .category = "Skills and projects", .help_order = 20, .group = true},
            {.path = "eval", .summary = "Run evaluations", .category = "Quality", .group = true},
            {.path = "cli", .summary = "Built-in commands", .category = "ops", .group = true},
            {.path = "hello", .summary = "Say hello"},
            {.path = "secret", .summary = "Hidden command", .category = "Quality", .hidden = true},
        },
        {"Skills and projects", "Quality"});
    // Added in reverse alphabetical order, so the expected page, with CI first, shows that the
    // variables are sorted. Their column follows the longest name: 16 characters plus two spaces.
    EnvVarTable env_vars;
    env_vars.add("DEMO_NO_PROGRESS", "Hide progress bars");
    env_vars.add("CI", "Set by CI systems");
    // Options keep their given order. Their text is padded to 16 characters; a longer one, such as
    // the 18 characters of "--output, -o <out>", gets a single space and does not widen the
    // column. The last entry also shows that long_name replaces the name after the dashes while
    // the placeholder still uses the name.
    const std::vector<spec::ArgSpec> globals = {
        spec::ArgSpec{.name = "skills-dir", .help = "Skills folder"},
        spec::ArgSpec{.name = "global", .kind = spec::ArgKind::Flag, .help = "Use the global lock"},
        spec::ArgSpec{.name = "verbose", .kind = spec::ArgKind::Flag, .short_letter = 'v', .help = "More output"},
        spec::ArgSpec{.name = "out", .kind = spec::ArgKind::Option, .long_name = "output", .short_letter = 'o', .help = "Target"},
    };

    EXPECT_EQ(render(registry, globals, env_vars),
              "Usage: /opt/demo <command> [arguments]\n"
              "\n"
              "Skills and projects:\n"
              "  skill    Manage skills\n"
              "  project  Manage the project\n"
              "\n"
              "Quality:\n"
              "  eval  Run evaluations\n"
              "\n"
              "Ops:\n"
              "  cli  Built-in commands\n"
              "\n"
              "Other:\n"
              "  hello  Say hello\n"
              "\n"
              "Options:\n"
              "  --help, -h      Print this help message.\n"
              "  --version, -V   Print version (demo 1.0.0).\n"
              "  --skills-dir <skills-dir> Skills folder\n"
              "  --global        Use the global lock\n"
              "  --verbose, -v   More output\n"
              "  --output, -o <out> Target\n"
              "\n"
              "Environment Variables:\n"
              "  CI                Set by CI systems\n"
              "  DEMO_NO_PROGRESS  Hide progress bars\n");
}

// "late" is listed twice but printed once, ahead of the unlisted categories, which are sorted by
// name. "Other" stays last although the list names it second. Within "Alpha", the entry with a
// help_order leads. The rest sort without regard to case, and "B" precedes "b" on a tie, though
// "b" was registered first; plain byte order would have put "B" before "a".
TEST(TopLevelHelp, OrdersCategoriesAndEntries) {
    const command::CommandRegistry registry = registry_of(
        {
            {.path = "z", .summary = "listed", .category = "Other"},
            {.path = "gamma", .summary = "g", .category = "gamma"},
            {.path = "b", .summary = "lower b", .category = "Alpha"},
            {.path = "B", .summary = "upper B", .category = "Alpha"},
            {.path = "a", .summary = "unordered", .category = "Alpha"},
            {.path = "c", .summary = "ordered", .category = "Alpha", .help_order = 20},
            {.path = "beta", .summary = "b", .category = "beta  tests"},
            {.path = "first", .summary = "declared", .category = "late"},
        },
        {"late", "Other", "late"});

    // Unlisted categories are tidied into titles, so "beta  tests" becomes "Beta Tests" with one
    // space. The listed "late" keeps its own spelling.
    EXPECT_EQ(render(registry),
              "Usage: /opt/demo <command> [arguments]\n"
              "\n"
              "late:\n"
              "  first  declared\n"
              "\n"
              "Alpha:\n"
              "  c  ordered\n"
              "  a  unordered\n"
              "  B  upper B\n"
              "  b  lower b\n"
              "\n"
              "Beta Tests:\n"
              "  beta  b\n"
              "\n"
              "Gamma:\n"
              "  gamma  g\n"
              "\n"
              "Other:\n"
              "  z  listed\n"
              "\n"
              "Options:\n"
              "  --help, -h      Print this help message.\n"
              "  --version, -V   Print version (demo 1.0.0).\n");
}

TEST(TopLevelHelp, HeaderAndVersionLineFollowTheAboutBlock) {
    const command::CommandRegistry registry = registry_of({{.path = "run", .summary = "Run it", .category = "Main"}});
    const std::string body =
        "Main:\n"
        "  run  Run it\n"
        "\n"
        "Options:\n"
        "  --help, -h      Print this help message.\n";

    // Without a usage text, the usage line is built from the about name, "Demo", and not from the
    // program path. The given version text "Demo 9.9" wins over the block's own "9.9".
    const AboutBlock about{.name = "Demo", .version = "9.9", .summary = "A demo", .usage = std::nullopt};
    EXPECT_EQ(render(registry, {}, {}, about, "Demo 9.9"),
              "Demo — A demo\n\nUsage: Demo [OPTIONS] <command>\n\n" + body +
                  "  --version, -V   Print version (Demo 9.9).\n");

    // An explicit usage replaces the built line whole. The version text is blank here, so the
    // version line falls back to the block's "9.9".
    AboutBlock with_usage = about;
    with_usage.usage = "demo run [ARGS]";
    EXPECT_EQ(render(registry, {}, {}, with_usage, "  "),
              "Demo — A demo\n\nUsage: demo run [ARGS]\n\n" + body + "  --version, -V   Print version (9.9).\n");

    // With neither a version text nor an about block there is nothing to print, so the --version
    // line is left out altogether.
    EXPECT_EQ(render(registry, {}, {}, std::nullopt, " "), "Usage: /opt/demo <command> [arguments]\n\n" + body);
}

TEST(TopLevelHelp, ShownOnlyWhenATopLevelEntryHasACategory) {
    EXPECT_FALSE(has_categorized_top_level_entry(registry_of({{.path = "run", .summary = "s"}})));
    // Only a top-level entry's own category counts: "a/b" has one, but its parent group "a" does
    // not.
    EXPECT_FALSE(has_categorized_top_level_entry(
        registry_of({{.path = "a", .summary = "s", .group = true}, {.path = "a/b", .summary = "s", .category = "c"}})));
    // Hidden entries still count, for commands here and for groups below, even though the page
    // would not list them.
    EXPECT_TRUE(has_categorized_top_level_entry(
        registry_of({{.path = "run", .summary = "s", .category = "c", .hidden = true}})));
    EXPECT_TRUE(has_categorized_top_level_entry(
        registry_of({{.path = "a", .summary = "s", .category = "c", .hidden = true, .group = true}})));
}

}  // namespace
}  // namespace plumewise::framework::help
