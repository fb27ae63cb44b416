#include "plumewise/framework/self_install/replaced_binaries.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

bool is_aside_name(const std::string& name, const std::string& aside) {
    if (name == aside) return true;
    if (!name.starts_with(aside + ".") || name.size() == aside.size() + 1) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(aside.size() + 1), name.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

void remove_replaced_binaries(const fs::path& exe) {
    const std::string aside = exe.filename().native() + ".old";
    std::error_code error;
    for (fs::directory_iterator it(exe.parent_path(), error), end; !error && it != end; it.increment(error)) {
        if (!is_aside_name(it->path().filename().native(), aside)) continue;
        std::error_code ignored;
        if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
    }
}

}  // namespace plumewise::framework::self_install
