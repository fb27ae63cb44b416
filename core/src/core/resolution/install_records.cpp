/*
 * Creates a uniquely named fetch directory under the system's temporary directory and hands it to
 * a TempCheckout.
 */
#include "plumewise/core/resolution/install_records.hpp"

#include <stdlib.h>

#include "core/io_failure.hpp"

namespace plumewise::core::resolution {

namespace fs = std::filesystem;

FetchWorkspace FetchWorkspace::create() {
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    throw_if_failed(error);
    std::string pattern = (temp / "plumewise-fetch-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw_io_from_errno();
    return FetchWorkspace(storage::TempCheckout(pattern));
}

}  // namespace plumewise::core::resolution
