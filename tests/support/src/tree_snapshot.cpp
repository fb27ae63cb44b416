#include "plumewise/testing/tree_snapshot.hpp"

#include <fstream>
#include <sstream>

namespace plumewise::testing {

namespace fs = std::filesystem;

namespace {

// The record of the installed folders' stat signatures only saves reading them again: which
// inodes and times it holds is no part of what a command leaves behind.
bool is_signature_record(const fs::path& path) {
    return path.filename() == "skill-signatures" && path.parent_path().filename() == ".plumewise";
}

}  // namespace

std::map<std::string, std::string> tree_snapshot(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(root).string();
        if (is_signature_record(it->path())) continue;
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

}  // namespace plumewise::testing
