/*
 * Holds the filesystem steps behind creating a catalogue: resolving paths, finding the root that
 * skill paths are relative to, and reading and writing the file.
 */
#include "plumewise/core/sources/catalogue_file.hpp"

#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::core::sources {

namespace fs = std::filesystem;

fs::path canonical_catalogue_folder(const fs::path& folder, std::error_code& error) {
    return fs::canonical(folder, error);
}

fs::path absolute_catalogue_path(const fs::path& output, std::error_code& error) { return fs::absolute(output, error); }

fs::path catalogue_root(const fs::path& output) {
    fs::path root = output.has_parent_path() ? output.parent_path() : output;
    // A catalogue in /work/.claude-plugin lists paths relative to /work; one directly in /work has
    // the same root.
    if (root.filename() == ".claude-plugin") root = root.parent_path();
    std::error_code error;
    fs::path canonical = fs::canonical(root, error);
    // A root that cannot be resolved, for instance because it does not exist yet, is used as
    // written.
    return error ? root : canonical;
}

std::string read_catalogue_file(const fs::path& output) { return foundation::files::read_file(output); }

void create_catalogue_folder(const fs::path& output, std::error_code& error) {
    // A bare file name has no folder to create, and `error` is then left untouched.
    if (output.has_parent_path()) fs::create_directories(output.parent_path(), error);
}

void write_catalogue_file(const fs::path& output, std::string_view content) {
    model::write_file_atomic(output, content);
}

}  // namespace plumewise::core::sources
