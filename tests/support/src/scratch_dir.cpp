#include "plumewise/testing/scratch_dir.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "plumewise-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    // Canonical, so that tests comparing paths printed by the program see the same text.
    path_ = fs::canonical(buffer.data());
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so the removal succeeds.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

fs::path ScratchDir::write(const fs::path& relative, const std::string& content) const {
    fs::path target = path_ / relative;
    fs::create_directories(target.parent_path());
    std::ofstream file(target, std::ios::binary);
    file << content;
    if (!file) throw std::runtime_error("cannot write " + target.string());
    return target;
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

ScratchHome::ScratchHome() {
    for (const fs::path& dir : {config_home(), cache_home(), data_home(), temp_folder()}) fs::create_directories(dir);
}

ScratchHome::~ScratchHome() {
    std::vector<std::string> left;
    std::error_code ignored;
    for (fs::directory_iterator it(temp_folder(), ignored), end; it != end; it.increment(ignored)) {
        left.push_back(it->path().filename().string());
    }
    if (left.empty()) return;
    std::sort(left.begin(), left.end());
    std::string names;
    for (const std::string& name : left) names += " " + name;
    ADD_FAILURE() << "the programs left scratch in their temp folder " << temp_folder() << ":" << names;
}

Environment ScratchHome::environment() const {
    Environment env;
    // The sanitizer's options reach the programs a test starts as they reach the test.
    for (const char* name : {"PATH", "LANG", "LC_ALL", "TMPDIR", "ASAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    // A temp folder of its own, so that the leftover scratch another test's run left (or a suite
    // running beside this one) is never cleaned up, and announced, by this test's programs.
    env["TMPDIR"] = temp_folder().string();
    env["HOME"] = home().string();
    env["XDG_CONFIG_HOME"] = config_home().string();
    env["XDG_CACHE_HOME"] = cache_home().string();
    env["XDG_DATA_HOME"] = data_home().string();
    env["NO_COLOR"] = "1";
    env["CI"] = "1";
    return env;
}

}  // namespace plumewise::testing
