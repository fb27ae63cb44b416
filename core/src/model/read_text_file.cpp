/*
 * Reads files in four ways that differ in what they check first and how they report failure.
 * read_text_file takes the whole file, while the functions for outside files add a size limit and,
 * in read_outside_file, a check of the file type. These three report file system errors through
 * throw_io; read_file_within instead returns the size and leaves the text empty when the file is
 * too large.
 */
#include "plumewise/core/model/read_text_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "plumewise/core/model/io_failure.hpp"

namespace plumewise::core::model {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(std::errc code, const std::string& message) {
    throw ServiceError::io(IoError(std::make_error_code(code), message));
}

// A device, a pipe or a socket could be read without end or block the reader: only plain files.
void check_outside_file_type(const fs::path& path, OutsideLinks links) {
    std::error_code error;
    // The link itself must be looked at first, since fs::status would follow it and hide that it
    // is one.
    fs::file_status status = fs::symlink_status(path, error);
    throw_if_failed(error);
    if (status.type() == fs::file_type::symlink) {
        if (links == OutsideLinks::Refuse) refuse(std::errc::invalid_argument, "refusing to read symlink: " + path.string());
        // An accepted link is judged by its target, so a link to a device is refused as well.
        status = fs::status(path, error);
        throw_if_failed(error);
    }
    if (status.type() != fs::file_type::regular) {
        refuse(std::errc::invalid_argument, "refusing to read non-regular file: " + path.string());
    }
}

}  // namespace

std::string read_text_file(const fs::path& path) {
    try {
        return foundation::files::read_file(path);
    } catch (const fs::filesystem_error& failure) {
        throw_io(failure.code());
    }
}

std::string read_outside_file(const fs::path& path, OutsideLinks links, std::size_t max_bytes) {
    check_outside_file_type(path, links);
    return read_outside_regular_file(path, max_bytes);
}

// Does not check the file type; a caller that skips read_outside_file must already know that the
// path is a regular file.
std::string read_outside_regular_file(const fs::path& path, std::size_t max_bytes) {
    std::optional<std::string> content;
    try {
        content = foundation::files::read_file_capped(path, max_bytes);
    } catch (const fs::filesystem_error& failure) {
        throw_io(failure.code());
    } catch (const std::bad_alloc&) {
        throw_io(std::make_error_code(std::errc::not_enough_memory));
    }
    if (!content) {
        refuse(std::errc::file_too_large,
               "refusing to read " + path.string() + ": larger than " + std::to_string(max_bytes) + " bytes");
    }
    return std::move(*content);
}

CappedRead read_file_within(const fs::path& path, std::uintmax_t max_bytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category());
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    // The size is asked first, so a file over the limit is not read at all.
    if (size > max_bytes) return {.text = std::nullopt, .size = size};
    CappedRead read{.text = foundation::files::read_file_capped(path, max_bytes), .size = size};
    // The file can grow after the size was taken. The true size is then unknown, so the smallest
    // size over the limit is reported: 101 for a limit of 100.
    if (!read.text) read.size = max_bytes + 1;
    return read;
}

}  // namespace plumewise::core::model
