#include "plumewise/core/model/special_file.hpp"

#include <sys/stat.h>

namespace plumewise::core::model {

namespace fs = std::filesystem;

std::optional<std::string_view> special_file_kind(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo: return "FIFO";
        case fs::file_type::character: return "character device";
        case fs::file_type::block: return "block device";
        case fs::file_type::socket: return "socket";
        default: return std::nullopt;
    }
}

std::optional<std::string_view> special_file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return special_file_kind(fs::file_type::fifo);
    if (S_ISCHR(mode)) return special_file_kind(fs::file_type::character);
    if (S_ISBLK(mode)) return special_file_kind(fs::file_type::block);
    if (S_ISSOCK(mode)) return special_file_kind(fs::file_type::socket);
    return std::nullopt;
}

}  // namespace plumewise::core::model
