#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "plumewise/framework/command/command_handler.hpp"
#include "plumewise/framework/command/command_registry.hpp"

namespace plumewise::framework::completion {

/// The shells `completion` writes scripts for.
enum class Shell { Bash, Zsh, Fish, PowerShell };

/// The shell a name selects, compared exactly: "bash", "zsh", "fish", "powershell" or "pwsh".
std::optional<Shell> shell_from_name(std::string_view name);

/// The words offered at one command path; both sets in byte order.
struct CompletionNode {
    std::set<std::string> child_words;   ///< next path segments below this path
    std::set<std::string> option_words;  ///< "--long", "-s" and "--help"
};

/// Nodes by path, the segments joined with one blank ("" is the top level).
using CompletionTree = std::map<std::string, CompletionNode>;

/// Adds `path` ("/"-separated; empty segments skipped) and each of its prefixes to the tree, each
/// segment as a child word of its parent; returns the node of the whole path.
CompletionNode& completion_tree_insert_path(CompletionTree& tree, std::string_view path);

/// The tree of the visible groups and commands of `registry` (null: an empty tree), with
/// "--help" at every node.
CompletionTree build_completion_tree(const command::CommandRegistry* registry);

/// The completion script of `shell` for the application `app_name`; every line, the last
/// included, ends with a line break.
std::string completion_script(Shell shell, const CompletionTree& tree, std::string_view app_name);

/// The handler of `completion`: prints the script for the registry of the run context.
std::shared_ptr<command::CommandHandler> completion_command_handler(std::string app_name);

}  // namespace plumewise::framework::completion
