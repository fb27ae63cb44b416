/*
 * Looks up an account's home directory in the system's user database, giving nothing when the
 * lookup fails or the directory is blank.
 */
#include "plumewise/foundation/platform/account_home.hpp"

#include <pwd.h>

#include <vector>

namespace plumewise::foundation::platform {

std::optional<std::filesystem::path> account_home(uid_t account) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16 * 1024);
    // An unknown account can return 0 too, with `found` left null.
    if (::getpwuid_r(account, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    if (entry.pw_dir == nullptr || *entry.pw_dir == '\0') return std::nullopt;
    // pw_dir points into the local buffer, so the path takes its own copy.
    return std::filesystem::path(entry.pw_dir);
}

}  // namespace plumewise::foundation::platform
