/*
 * Deletes the replaced copies of a binary that remain in its directory, as far as that is
 * possible. Errors are ignored, so a file still in use simply stays.
 */
#include "plumewise/framework/self_install/replaced_binaries.hpp"

#include <string>

#include "plumewise/foundation/text/utf8.hpp"
#include "plumewise/framework/self_install/stale_files.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

void remove_replaced_binaries(const fs::path& exe) {
    const std::string exe_name = foundation::text::to_utf8_lossy(exe.filename().native());
    std::error_code error;
    for (fs::directory_iterator it(exe.parent_path(), error), end; !error && it != end; it.increment(error)) {
        if (!is_replaced_binary_name(foundation::text::to_utf8_lossy(it->path().filename().native()), exe_name)) continue;
        std::error_code ignored;
        // symlink_status does not follow links, so a link or directory with a matching name is
        // left alone.
        if (it->symlink_status(ignored).type() == fs::file_type::regular) fs::remove(it->path(), ignored);
    }
}

}  // namespace plumewise::framework::self_install
