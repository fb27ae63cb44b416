#include "plumewise/foundation/files/temp_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>

namespace plumewise::foundation::files {

std::filesystem::path create_temp_folder(std::string_view prefix, std::error_code& error) {
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return {};
    return create_private_folder(base, prefix, error);
}

std::filesystem::path create_private_folder(const std::filesystem::path& parent, std::string_view prefix,
                                            std::error_code& error) {
    std::filesystem::create_directories(parent, error);
    if (error) return {};
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = std::error_code(errno, std::system_category());
        return {};
    }
    error.clear();
    return pattern;
}

}  // namespace plumewise::foundation::files
