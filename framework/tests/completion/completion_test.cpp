/*
 * Checks the shell completion scripts that the completion handler prints. Some tests look at the
 * tree built from a registry, whose keys are command paths; others run the handler through
 * script_for, which returns the single text recorded by a RecordingContext. The bash script gets
 * one case arm per node of the tree, whereas the zsh, fish and PowerShell scripts offer the
 * top-level words alone. The last tests cover refused shell names and write errors.
 */
#include <gtest/gtest.h>

#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/completion/completion.hpp"
#include "plumewise/testing/recording_context.hpp"

namespace plumewise::framework::completion {
namespace {

using testing::RecordingContext;
using testing::args_of;
using testing::entry_of;

// skill (group) / add, and repo (hidden group) / list, a hidden command, an alias and an enum.
command::CommandRegistry small_registry() {
    command::CommandRegistry registry;
    registry.register_command_group(command::CommandPath::of({"skill"}), spec::GroupSpec{.summary = "Skills"});
    registry.register_command_group(command::CommandPath::of({"repo"}), spec::GroupSpec{.summary = "Repos", .hidden = true});
    spec::CommandSpec add{.summary = "Add a skill", .aliases = {"a"}};
    // Each argument gives different completion words: force a long and a short one, format its
    // long_name instead of its name, limit its name, and source, being positional, none.
    add.args = {
        spec::ArgSpec{.name = "force", .kind = spec::ArgKind::Flag, .short_letter = 'f', .value_type = spec::ValueType::boolean()},
        spec::ArgSpec{.name = "format", .long_name = "output-format", .value_type = spec::ValueType::enumeration({"json", "yaml"})},
        spec::ArgSpec{.name = "limit", .value_type = spec::ValueType::integer()},
        spec::ArgSpec{.name = "source", .kind = spec::ArgKind::Positional, .cardinality = spec::Cardinality::Required},
    };
    registry.register_command(command::CommandPath::of({"skill", "add"}), entry_of("add", add));
    registry.register_command(command::CommandPath::of({"repo", "list"}),
                              entry_of("list", spec::CommandSpec{.summary = "List", .aliases = {"ls"}}));
    registry.register_command(command::CommandPath::of({"secret"}), entry_of("secret", spec::CommandSpec{.summary = "S", .hidden = true}));
    return registry;
}

std::string script_for(const spec::ArgValue& shell, const command::CommandRegistry* registry) {
    RecordingContext context(registry);
    completion_command_handler("demo")->run(args_of({{"shell", shell}}), context);
    EXPECT_EQ(context.lines.size(), 1u);
    // EXPECT_EQ does not stop the function, so an empty list has to be handled before front().
    return context.lines.empty() ? "" : context.lines.front();
}

TEST(Completion, TreeHoldsVisiblePathsWithTheirOptionWords) {
    const command::CommandRegistry registry = small_registry();
    const CompletionTree tree = build_completion_tree(&registry);
    std::vector<std::string> keys;
    for (const auto& [key, node] : tree) keys.push_back(key);
    // A key is the path with spaces in place of slashes, and "" is the root. The hidden command
    // secret and the aliases a and ls are absent, yet the hidden group repo is present along with
    // its visible command.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "repo", "repo list", "skill", "skill add"}));
    EXPECT_EQ(tree.at("").child_words, (std::set<std::string>{"repo", "skill"}));
    // --help is added to the words that come from the spec.
    EXPECT_EQ(tree.at("skill add").option_words,
              (std::set<std::string>{"--force", "--help", "--limit", "--output-format", "-f"}));
    // A null registry gives no nodes at all, not even the root.
    EXPECT_TRUE(build_completion_tree(nullptr).empty());
}

TEST(Completion, InsertingAPathSkipsEmptySegments) {
    CompletionTree tree;
    // Leading, doubled and trailing slashes yield empty segments, which are dropped. Each parent
    // lists its child, and the returned reference is the last node, here "a b".
    completion_tree_insert_path(tree, "/a//b/").option_words.insert("-x");
    EXPECT_EQ(tree.at("").child_words, std::set<std::string>{"a"});
    EXPECT_EQ(tree.at("a").child_words, std::set<std::string>{"b"});
    EXPECT_EQ(tree.at("a b").option_words, std::set<std::string>{"-x"});
}

TEST(Completion, BashScriptHasOneArmPerPath) {
    const command::CommandRegistry registry = small_registry();
    // The script joins the words before the cursor with spaces, skipping those that start with
    // '-', to get a tree key: for a new word after "demo skill --force add" it looks up 'skill
    // add'. The word being typed is left out of the path and serves as the compgen prefix. The *)
    // arm must come last, as case takes the first match.
    EXPECT_EQ(script_for(spec::ArgValue::choice("bash"), &registry),
              "_demo() {\n"
              "  local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
              "  local path=\"\" i w\n"
              "  for (( i=1; i < COMP_CWORD; i++ )); do\n"
              "    w=\"${COMP_WORDS[i]}\"\n"
              "    case \"$w\" in -*) continue ;; esac\n"
              "    if [[ -z $path ]]; then path=\"$w\"; else path=\"$path $w\"; fi\n"
              "  done\n"
              "\n"
              "  local candidates=\"\"\n"
              "  case \"$path\" in\n"
              "    '') candidates=\"--help repo skill\" ;;\n"
              "    'repo') candidates=\"--help list\" ;;\n"
              "    'repo list') candidates=\"--help\" ;;\n"
              "    'skill') candidates=\"--help add\" ;;\n"
              "    'skill add') candidates=\"--force --help --limit --output-format -f\" ;;\n"
              "    *) candidates=\"\" ;;\n"
              "  esac\n"
              "\n"
              "  COMPREPLY=( $(compgen -W \"$candidates\" -- \"$cur\") )\n"
              "}\n"
              "complete -o default -F _demo demo\n");
}

TEST(Completion, OtherShellsOfferTheTopLevelWords) {
    const command::CommandRegistry registry = small_registry();
    EXPECT_EQ(script_for(spec::ArgValue::choice("zsh"), &registry),
              "#compdef demo\n\n_demo() {\n  local -a commands\n  commands=(\n    'repo'\n    'skill'\n  )\n"
              "  _describe 'command' commands\n}\n\ncompdef _demo demo\n");
    EXPECT_EQ(script_for(spec::ArgValue::choice("fish"), &registry),
              "complete -c demo -f\n"
              "complete -c demo -n '__fish_use_subcommand' -a 'repo'\n"
              "complete -c demo -n '__fish_use_subcommand' -a 'skill'\n");
    const std::string powershell =
        "Register-ArgumentCompleter -Native -CommandName demo -ScriptBlock {\n"
        "  param($commandName, $wordToComplete, $cursorPosition)\n"
        "  $candidates = @(\n    'repo'\n    'skill'\n  )\n"
        "  $candidates | Where-Object { $_ -like \"$wordToComplete*\" } | ForEach-Object {\n"
        "    [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)\n"
        "  }\n}\n";
    EXPECT_EQ(script_for(spec::ArgValue::choice("powershell"), &registry), powershell);
    // pwsh gives the same script as powershell, and a plain string is accepted like a choice.
    EXPECT_EQ(script_for(spec::ArgValue::string("pwsh"), &registry), powershell);
}

TEST(Completion, WithoutCommandsOnlyTheFallbackArmRemains) {
    const std::string bash = script_for(spec::ArgValue::choice("bash"), nullptr);
    // Even the '' arm for the root is missing here.
    EXPECT_NE(bash.find("  case \"$path\" in\n    *) candidates=\"\" ;;\n  esac\n"), std::string::npos) << bash;
    EXPECT_EQ(script_for(spec::ArgValue::choice("fish"), nullptr), "complete -c demo -f\n");
}

TEST(Completion, QuotesInPathsAreEscapedForBash) {
    command::CommandRegistry registry;
    registry.register_command(command::CommandPath::of({"it's"}), entry_of("it's", spec::CommandSpec{.summary = "q"}));
    // A single-quoted shell string cannot contain a single quote, so the string is closed, an
    // escaped quote is added and a new string is opened: it's becomes 'it'\''s'.
    EXPECT_NE(script_for(spec::ArgValue::choice("bash"), &registry).find("    'it'\\''s') candidates=\"--help\" ;;\n"),
              std::string::npos);
}

TEST(Completion, RefusesOtherShellsBeforePrintingAnything) {
    // Names are matched with case, so "Bash" is refused. The integer 1 is not text and appears as
    // an empty name in the message.
    const std::pair<spec::ArgValue, std::string> cases[] = {
        {spec::ArgValue::choice("Bash"), "Bash"}, {spec::ArgValue::string("tcsh"), "tcsh"}, {spec::ArgValue::integer(1), ""}};
    for (const auto& [shell, shown] : cases) {
        RecordingContext context;
        try {
            completion_command_handler("demo")->run(args_of({{"shell", shell}}), context);
            ADD_FAILURE() << "accepted " << shown;
        } catch (const command::AppError& error) {
            EXPECT_EQ(error.kind(), command::AppError::Kind::UnsupportedShell);
            EXPECT_EQ(error.what(),
                      "E013: unsupported shell '" + shown + "'; expected bash, zsh, fish, powershell, or pwsh");
        }
        EXPECT_TRUE(context.lines.empty());
    }
}

TEST(Completion, AFailedWriteFailsTheCommandUnlessTheReaderLeft) {
    RecordingContext full_disk;
    // flush_error acts in print_line_flush alone, so the throw below also shows that the handler
    // prints through it. A full disk must reach the caller, or a lost script would pass for a
    // success.
    full_disk.flush_error = ENOSPC;
    EXPECT_THROW(completion_command_handler("demo")->run(args_of({{"shell", spec::ArgValue::choice("zsh")}}), full_disk),
                 std::system_error);

    RecordingContext closed_pipe;
    // EPIPE means that the reader closed its end of the pipe, which the handler treats as a normal
    // end.
    closed_pipe.flush_error = EPIPE;
    EXPECT_NO_THROW(completion_command_handler("demo")->run(args_of({{"shell", spec::ArgValue::choice("zsh")}}), closed_pipe));
}

}  // namespace
}  // namespace plumewise::framework::completion
