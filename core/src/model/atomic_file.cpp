/*
 * Creates the parent folders of a target and then writes it atomically, with a second form that
 * hands the code of a std::system_error to throw_io.
 */
#include "plumewise/core/model/atomic_file.hpp"

#include <system_error>

#include "model/atomic_file_io.hpp"
#include "model/io_failure.hpp"
#include "plumewise/framework/files/atomic_file.hpp"

namespace plumewise::core {

namespace fs = std::filesystem;

void write_file_atomic(const fs::path& target, std::string_view bytes) {
    // A bare name such as "notes.txt" has an empty parent path, so there is no folder to create.
    if (const fs::path folder = target.parent_path(); !folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) throw std::system_error(error);
    }
    // Built on the first call and shared by later ones; C++ makes this initialization thread-safe.
    static const framework::files::TempNamePolicy temp_names = framework::files::random_temp_names(".plumewise-tmp-");
    // Names are random; running out of redraws means something else is filling the folder.
    constexpr int kNameAttempts = 100;
    framework::files::write_file_atomically(target, bytes, temp_names, kNameAttempts);
}

void write_file_atomic_or_io(const fs::path& target, std::string_view bytes) {
    try {
        write_file_atomic(target, bytes);
    } catch (const std::system_error& failure) {
        throw_io(failure.code());
    }
}

}  // namespace plumewise::core
