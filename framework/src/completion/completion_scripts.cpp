/*
 * Writes completion scripts for four shells from one word tree. The bash script holds the whole
 * tree and looks up candidates by the command path typed so far, while the other three list only
 * the words of the root node. The tree's keys are command paths with single spaces between the
 * words, and the generated bash code has to build its path in just that form for the lookup to
 * match.
 */
#include <string>

#include "plumewise/framework/completion/completion.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::completion {

namespace {

// A text wrapped in single quotes for a POSIX shell, each quote inside written as '\''.
std::string shell_quoted(std::string_view text) {
    // The text it's becomes 'it'\''s': the quote closes, an escaped quote follows, and a new
    // quoted part opens.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Both word sets of a node merged, in byte order without duplicates.
std::string node_words(const CompletionNode& node) {
    std::set<std::string> words = node.child_words;
    words.insert(node.option_words.begin(), node.option_words.end());
    return foundation::text::join(words, " ");
}

// The root node has the empty key and is missing when the tree is empty. The static set gives the
// returned reference something that outlives the call in that case.
const std::set<std::string>& top_level_words(const CompletionTree& tree) {
    static const std::set<std::string> none;
    const auto top = tree.find("");
    return top == tree.end() ? none : top->second.child_words;
}

// One line per top-level word: `before`, the word in single quotes (not escaped), `after`.
void append_word_lines(std::string& script, const CompletionTree& tree, std::string_view before,
                       std::string_view after = {}) {
    for (const std::string& word : top_level_words(tree)) {
        script.append(before).append("'").append(word).append("'").append(after).append("\n");
    }
}

// The generated function joins the words before the cursor into a path, leaving out those that
// start with a dash. With "app db --force migrate " typed, `path` becomes "db migrate", which
// selects the case arm of that node. The word under the cursor is not part of the path; it only
// filters the candidates.
std::string bash_script(const CompletionTree& tree, const std::string& app, const std::string& fn) {
    std::string script = fn + "() {\n";
    script += "  local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
    script += "  local path=\"\" i w\n";
    script += "  for (( i=1; i < COMP_CWORD; i++ )); do\n";
    script += "    w=\"${COMP_WORDS[i]}\"\n";
    script += "    case \"$w\" in -*) continue ;; esac\n";
    script += "    if [[ -z $path ]]; then path=\"$w\"; else path=\"$path $w\"; fi\n";
    script += "  done\n";
    script += "\n";
    script += "  local candidates=\"\"\n";
    script += "  case \"$path\" in\n";
    for (const auto& [key, node] : tree) {
        // Quoting the key makes the shell compare it literally and not as a pattern, and also
        // gives the root node a valid arm, ''.
        script += "    " + shell_quoted(key) + ") candidates=\"" + node_words(node) + "\" ;;\n";
    }
    // Has to come after the node arms, since the shell takes the first arm that matches.
    script += "    *) candidates=\"\" ;;\n";
    script += "  esac\n";
    script += "\n";
    script += "  COMPREPLY=( $(compgen -W \"$candidates\" -- \"$cur\") )\n";
    script += "}\n";
    // With `-o default`, the shell falls back to its usual file name completion when the function
    // yields no match.
    script += "complete -o default -F " + fn + " " + app + "\n";
    return script;
}

std::string zsh_script(const CompletionTree& tree, const std::string& app, const std::string& fn) {
    // The tag must stay on the first line, where zsh looks for it when it scans its function
    // directories.
    std::string script = "#compdef " + app + "\n\n";
    script += fn + "() {\n";
    script += "  local -a commands\n";
    script += "  commands=(\n";
    append_word_lines(script, tree, "    ");
    script += "  )\n";
    script += "  _describe 'command' commands\n";
    script += "}\n\n";
    script += "compdef " + fn + " " + app + "\n";
    return script;
}

std::string fish_script(const CompletionTree& tree, const std::string& app) {
    // `-f` stops fish from offering file names. The condition on the lines below holds only until
    // a subcommand has been typed.
    std::string script = "complete -c " + app + " -f\n";
    append_word_lines(script, tree, "complete -c " + app + " -n '__fish_use_subcommand' -a ");
    return script;
}

std::string powershell_script(const CompletionTree& tree, const std::string& app) {
    std::string script = "Register-ArgumentCompleter -Native -CommandName " + app + " -ScriptBlock {\n";
    script += "  param($commandName, $wordToComplete, $cursorPosition)\n";
    script += "  $candidates = @(\n";
    append_word_lines(script, tree, "    ");
    script += "  )\n";
    script += "  $candidates | Where-Object { $_ -like \"$wordToComplete*\" } | ForEach-Object {\n";
    script += "    [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)\n";
    script += "  }\n";
    script += "}\n";
    return script;
}

}  // namespace

std::string completion_script(Shell shell, const CompletionTree& tree, std::string_view app_name) {
    const std::string app(app_name);
    // For an app called "demo" the bash and zsh functions are named "_demo".
    const std::string fn = "_" + app;
    switch (shell) {
        case Shell::Bash: return bash_script(tree, app, fn);
        case Shell::Zsh: return zsh_script(tree, app, fn);
        case Shell::Fish: return fish_script(tree, app);
        case Shell::PowerShell: return powershell_script(tree, app);
    }
    // Reached only by a value outside the enum. Without a default label, compilers can warn when a
    // new shell has no case.
    return {};
}

}  // namespace plumewise::framework::completion
