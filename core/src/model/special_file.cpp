/*
 * Names the kinds of special file, builds the error that refuses one, and recognises that error
 * again from its text. Builder and recogniser share the prefix and the kind names, so a change to
 * the message's layout must be made in both.
 */
#include "plumewise/core/model/special_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace plumewise::core::model {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRefusing = "refusing to ";
// special_file_kind picks these by index, so their order must match its switch.
constexpr std::string_view kKinds[] = {"FIFO", "character device", "block device", "socket"};

}  // namespace

std::optional<std::string_view> special_file_kind(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo: return kKinds[0];
        case fs::file_type::character: return kKinds[1];
        case fs::file_type::block: return kKinds[2];
        case fs::file_type::socket: return kKinds[3];
        default: return std::nullopt;
    }
}

// Regular files, folders and symbolic links give none.
std::optional<std::string_view> special_file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return special_file_kind(fs::file_type::fifo);
    if (S_ISCHR(mode)) return special_file_kind(fs::file_type::character);
    if (S_ISBLK(mode)) return special_file_kind(fs::file_type::block);
    if (S_ISSOCK(mode)) return special_file_kind(fs::file_type::socket);
    return std::nullopt;
}

ServiceError special_file_refusal(std::string_view action, std::string_view kind, const fs::path& path) {
    return ServiceError::validation(std::string(kRefusing) + std::string(action) + " " + std::string(kind) + ": " +
                                    path.string());
}

// "refusing to {action} {kind}: ", the action one word.
bool is_special_file_refusal(const ServiceError& error) {
    const std::string_view detail = error.detail();
    if (error.kind() != ServiceError::Kind::Validation || !detail.starts_with(kRefusing)) return false;
    const std::string_view rest = detail.substr(kRefusing.size());
    // The first space ends the action: "read character device: /dev/x" leaves "character device:
    // /dev/x", which matches. A two-word action would leave its second word in front of the kind
    // and match nothing.
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view kind = rest.substr(space + 1);
    return std::any_of(std::begin(kKinds), std::end(kKinds), [&](std::string_view known) {
        return kind.starts_with(known) && kind.substr(known.size()).starts_with(": ");
    });
}

}  // namespace plumewise::core::model
