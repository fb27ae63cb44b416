/*
 * Builds the tree from which completion scripts are written, and maps shell names to the enum.
 * Registry keys are split at slashes, while tree keys join the same words with spaces, as they are
 * typed on a command line.
 */
#include "plumewise/framework/completion/completion.hpp"

namespace plumewise::framework::completion {

std::optional<Shell> shell_from_name(std::string_view name) {
    if (name == "bash") return Shell::Bash;
    if (name == "zsh") return Shell::Zsh;
    if (name == "fish") return Shell::Fish;
    if (name == "powershell" || name == "pwsh") return Shell::PowerShell;
    return std::nullopt;
}

// For "db/migrate", the root gains the child "db", the node "db" gains the child "migrate", and
// the node "db migrate" is returned. Empty segments are skipped, so doubled or outer slashes
// change nothing, and an empty path returns the root.
CompletionNode& completion_tree_insert_path(CompletionTree& tree, std::string_view path) {
    std::string prefix;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, slash - start);
        start = slash + 1;
        if (segment.empty()) continue;
        tree[prefix].child_words.emplace(segment);
        if (!prefix.empty()) prefix += ' ';
        prefix += segment;
    }
    return tree[prefix];
}

namespace {

void add_option_words(CompletionNode& node, const spec::CommandSpec& spec) {
    for (const spec::ArgSpec& arg : spec.args) {
        // A positional argument is typed as a value, so its name is no word to offer.
        if (arg.kind == spec::ArgKind::Positional) continue;
        node.option_words.insert("--" + arg.long_or_name());
        if (arg.short_letter) node.option_words.insert(std::string("-") + *arg.short_letter);
    }
}

}  // namespace

CompletionTree build_completion_tree(const command::CommandRegistry* registry) {
    CompletionTree tree;
    if (registry != nullptr) {
        for (const auto& [key, group] : registry->groups()) {
            if (!group.hidden) completion_tree_insert_path(tree, key);
        }
        for (const auto& [key, entry] : registry->entries()) {
            if (entry.spec->hidden) continue;
            add_option_words(completion_tree_insert_path(tree, key), *entry.spec);
        }
    }
    // Runs last so that nodes made only as parents get the word too. An empty tree stays empty.
    for (auto& [key, node] : tree) node.option_words.insert("--help");
    return tree;
}

}  // namespace plumewise::framework::completion
