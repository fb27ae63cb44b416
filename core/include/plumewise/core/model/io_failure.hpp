#pragma once

#include <cerrno>
#include <system_error>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::model {

/// ServiceError Io carrying `error`.
[[noreturn]] inline void throw_io(std::error_code error) { throw ServiceError::io(IoError(error)); }

/// ServiceError Io carrying the failure that the last system call left in errno.
[[noreturn]] inline void throw_io_from_errno() { throw_io(std::error_code(errno, std::system_category())); }

inline void throw_if_failed(const std::error_code& error) {
    if (error) throw_io(error);
}

}  // namespace plumewise::core::model
