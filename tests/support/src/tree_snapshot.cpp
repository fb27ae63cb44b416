#include "plumewise/testing/tree_snapshot.hpp"

#include <fstream>
#include <sstream>

namespace plumewise::testing {

namespace fs = std::filesystem;

std::map<std::string, std::string> tree_snapshot(const fs::path& root) {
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

}  // namespace plumewise::testing
