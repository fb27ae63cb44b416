#include "plumewise/foundation/files/folder_entries.hpp"

#include <dirent.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace plumewise::foundation::files {

std::error_code read_folder_entries(int folder_fd, std::vector<FolderEntry>& entries, std::size_t most) {
    // Enough for a skill's folder in one call; larger folders take a few.
    alignas(dirent64) std::array<char, 32 * 1024> buffer;
    while (entries.size() <= most) {
        const ssize_t got = ::getdents64(folder_fd, buffer.data(), buffer.size());
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return {errno, std::system_category()};
        }
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            dirent64 entry;
            // Records are packed by their own lengths; the fixed part is copied out to be read aligned.
            std::memcpy(&entry, buffer.data() + at, offsetof(dirent64, d_name));
            const char* name = buffer.data() + at + offsetof(dirent64, d_name);
            at += entry.d_reclen;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            entries.push_back({name, entry.d_type});
        }
    }
    return {};
}

}  // namespace plumewise::foundation::files
