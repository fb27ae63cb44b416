#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace plumewise::core::test {

/// Everything below `root` by relative path: a file as its content, a folder as "<dir>", a link
/// as "-> " and its target (never entered).
inline std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(root).string();
        if (it->is_symlink()) {
            tree[relative] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[relative] = "<dir>";
        } else {
            std::ifstream file(it->path(), std::ios::binary);
            std::ostringstream content;
            content << file.rdbuf();
            tree[relative] = content.str();
        }
    }
    return tree;
}

}  // namespace plumewise::core::test
