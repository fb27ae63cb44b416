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

#include "plumewise/core/cache/zip_archive.hpp"
#include "plumewise/core/cache/zip_extract.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace {

namespace fs = std::filesystem;
using namespace plumewise::core;

// One scratch folder per process, holding only the archive and the destination.
const fs::path& scratch() {
    static const fs::path folder = [] {
        std::string name = (fs::temp_directory_path() / "plumewise-zip-fuzz-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        std::atexit([] { fs::remove_all(scratch()); });
        return fs::path(name);
    }();
    return folder;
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
    const fs::path archive = scratch() / "archive.zip";
    const fs::path destination = scratch() / "dest";
    fs::remove_all(destination);
    fs::create_directory(destination);
    std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                     static_cast<std::streamsize>(size));
    open_and_locate(archive);
    try {
        cache::extract_zip_safely(archive, destination);
    } catch (const ServiceError&) {
        if (!is_empty_folder(destination)) fail("a refused archive left files in the destination");
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch())) {
        if (entry.path() != archive && entry.path() != destination) fail("written outside: " + entry.path().string());
    }
    return 0;
}
