// The ZIP reader over any bytes: the archive opened, every entry located and the whole archive
// extracted into a folder of its own. Each step may refuse with its documented error; nothing may
// ever be written outside the folder, and a refused extraction leaves the folder empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "plumewise/core/cache/zip_archive.hpp"
#include "plumewise/core/cache/zip_extract.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/storage/git_storage.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace plumewise::core;

// A folder of its own for each input, holding only the archive and the destination, removed on
// return (the handle): libFuzzer ends its process without running exit handlers.
storage::TempCheckout scratch_folder() {
    std::error_code error;
    fs::path folder = plumewise::foundation::files::create_temp_folder("plumewise-zip-fuzz-", error);
    if (error) std::abort();
    return storage::TempCheckout(std::move(folder));
}

[[noreturn]] void fail(const std::string& what) {
    std::cerr << what << std::endl;
    std::abort();
}

void open_and_locate(const fs::path& archive) {
    try {
        const cache::ZipArchive zip = cache::ZipArchive::open(archive);
        for (std::size_t i = 0; i < zip.entry_count(); ++i) {
            try {
                zip.locate_data(i);
            } catch (const cache::ZipFormatError&) {
            }
        }
    } catch (const cache::ZipFormatError&) {
    } catch (const ServiceError&) {
    }
}

bool is_empty_folder(const fs::path& folder) { return fs::is_directory(folder) && fs::is_empty(folder); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const storage::TempCheckout scratch = scratch_folder();
    const fs::path archive = scratch.path() / "archive.zip";
    const fs::path destination = scratch.path() / "dest";
    fs::create_directory(destination);
    std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                     static_cast<std::streamsize>(size));
    open_and_locate(archive);
    try {
        cache::extract_zip_safely(archive, destination);
    } catch (const ServiceError&) {
        if (!is_empty_folder(destination)) fail("a refused archive left files in the destination");
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path())) {
        if (entry.path() != archive && entry.path() != destination) fail("written outside: " + entry.path().string());
    }
    return 0;
}
